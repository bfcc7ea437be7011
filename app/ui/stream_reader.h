#pragma once

#include <cstddef>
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
    // Absent when the path is not a regular file of at most `maxBytes` bytes (a named pipe is refused,
    // not waited on) or the delimiter is empty.
    static std::unique_ptr<StreamReader> open(const platform::FileSystem& files, const std::filesystem::path& path,
                                              std::uint64_t maxBytes, std::string delimiter = "\n",
                                              std::size_t chunkSize = 4096);

    // The next line; absent once the file is exhausted, after close, and for a line whose bytes are
    // not UTF-8 (that line is passed over, and iteration ends there).
    std::optional<std::string> nextLine();
    void close();
    // True once a read failed or the file grew past `maxBytes`; no further line is given.
    bool failed() const { return failed_; }

    // Iteration gives nextLine's lines up to its first absent one.
    class Iterator {
    public:
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(StreamReader* reader) : reader_(reader) { ++*this; }
        const std::string& operator*() const { return *line_; }
        Iterator& operator++() {
            line_ = reader_->nextLine();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return !line_; }

    private:
        StreamReader* reader_ = nullptr;
        std::optional<std::string> line_;
    };
    Iterator begin() { return Iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    StreamReader(std::unique_ptr<platform::FileReader> file, std::string delimiter, std::size_t chunkSize);

    std::optional<std::string> decoded(std::size_t length);
    // Steps over a byte-order mark at the file's start; false while the bytes read could still be
    // the start of one.
    bool passedByteOrderMark();

    std::unique_ptr<platform::FileReader> file_;  // null once closed
    std::string delimiter_;
    std::size_t chunkSize_;
    std::string buffer_;  // bytes read and not yet given, from `start_` on
    std::size_t start_ = 0;
    std::size_t searchedTo_ = 0;  // no delimiter begins in [start_, searchedTo_)
    bool atEof_ = false;
    bool failed_ = false;
    bool markPassed_ = false;  // the file's start was read past a byte-order mark, or had none
};

}  // namespace stillmoor::ui
