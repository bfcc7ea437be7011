#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace stillmoor::ui {

// UTF-8's byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads a UTF-8 file line by line in chunks of `chunkSize` bytes, so memory grows with the longest
// line, not with the file. The delimiter is never part of a line; a last line without one is still
// given; a carriage return before "\n" stays in the line. A byte-order mark at the file's start, as
// some editors write one, is no part of its first line.
class StreamReader {
public:
    struct Line {
        // The line's bytes; where they are not UTF-8, each ill-formed sequence is U+FFFD.
        std::string text;
        // The bytes were UTF-8: a line that is not is still given, so that a reader can say so
        // and read on.
        bool utf8 = true;

        bool operator==(const Line&) const = default;
    };

    // Why the reader stopped before the end of the file.
    enum class Failure {
        none,
        tooLarge,    // the file is, or grew, larger than `maxBytes`
        unreadable,  // it could not be opened or read: `reason` says why
        notText,     // a UTF-16 byte-order mark at the start, or a NUL byte: the file is no UTF-8 text
    };

    // Absent when nothing is at the path or it is not a regular file (a named pipe is refused, not
    // waited on), or the delimiter is empty. A file larger than `maxBytes`, or one the system does
    // not open, gives a reader that has failed so and gives no line.
    static std::unique_ptr<StreamReader> open(const platform::FileSystem& files, const std::filesystem::path& path,
                                              std::uint64_t maxBytes, std::string delimiter = "\n",
                                              std::size_t chunkSize = 4096);

    // The next line; absent once the file is exhausted, after close, and once the reader failed.
    std::optional<Line> nextLine();
    void close();
    // Once set, no further line is given; the lines given before it came from a file that is not
    // wholly read (or not text), so a caller that reads to the end checks it there.
    Failure failure() const { return failure_; }
    // For `unreadable`: the system's words for it.
    const std::string& reason() const { return reason_; }

    // Iteration gives nextLine's lines up to its first absent one.
    class Iterator {
    public:
        using value_type = Line;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(StreamReader* reader) : reader_(reader) { ++*this; }
        const Line& operator*() const { return *line_; }
        Iterator& operator++() {
            line_ = reader_->nextLine();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return !line_; }

    private:
        StreamReader* reader_ = nullptr;
        std::optional<Line> line_;
    };
    Iterator begin() { return Iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    StreamReader(std::unique_ptr<platform::FileReader> file, std::string delimiter, std::size_t chunkSize);

    Line decoded(std::size_t length) const;
    // Looks at the file's first bytes: steps over a UTF-8 byte-order mark and fails on a UTF-16
    // one. False while the bytes read could still be the start of one.
    bool passedFileStart();
    void fail(Failure failure, std::string reason = {});
    void fail(const platform::ReadError& error);

    std::unique_ptr<platform::FileReader> file_;  // null once closed
    std::string delimiter_;
    std::size_t chunkSize_;
    std::string buffer_;  // bytes read and not yet given, from `start_` on
    std::size_t start_ = 0;
    std::size_t searchedTo_ = 0;  // no delimiter begins in [start_, searchedTo_)
    bool atEof_ = false;          // also set on failure: nothing more is read
    Failure failure_ = Failure::none;
    std::string reason_;
    bool startPassed_ = false;  // the file's first bytes were looked at
};

}  // namespace stillmoor::ui
