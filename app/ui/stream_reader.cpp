/*
 * Splits a file into lines by a chosen delimiter, reading it a chunk at a time into one buffer and
 * handing out each line as UTF-8, flagged when its bytes had to be repaired. A leading
 * kByteOrderMark is skipped, while a UTF-16 byte order mark or any NUL byte ends reading as
 * notText. open settles the file first: a missing path or a non-file gives no reader, and other
 * open failures give a reader that has already failed. Every failure records its kind and reason,
 * clears the buffer and marks end of file, after which nextLine returns nothing.
 */
#include "app/ui/stream_reader.h"

#include <algorithm>
#include <array>

#include "platform/utf8.h"
#include "shared/text_helpers.h"

namespace stillmoor::ui {
namespace {

// A UTF-32 file begins with one of these too, or with a NUL byte.
constexpr std::array<std::string_view, 2> kUtf16ByteOrderMarks = {"\xFF\xFE", "\xFE\xFF"};

}  // namespace

std::unique_ptr<StreamReader> StreamReader::open(const platform::FileSystem& files, const std::filesystem::path& path,
                                                 std::uint64_t maxBytes, std::string delimiter, std::size_t chunkSize) {
    // An empty delimiter would match at start_ forever without advancing; a zero chunk would read
    // nothing and look like end of file.
    if (delimiter.empty() || chunkSize == 0) return nullptr;
    auto file = files.openForReading(path, maxBytes);
    if (!file) {
        const auto failure = file.reason().failure;
        if (failure == platform::ReadFailure::missing || failure == platform::ReadFailure::notAFile) return nullptr;
    }
    auto reader = std::unique_ptr<StreamReader>(
        new StreamReader(file ? std::move(*file) : nullptr, std::move(delimiter), chunkSize));
    // Other open failures, such as a too-large file, still give a reader, already failed and
    // holding no file, so nextLine returns nothing.
    if (!file) reader->fail(file.reason());
    return reader;
}

StreamReader::StreamReader(std::unique_ptr<platform::FileReader> file, std::string delimiter, std::size_t chunkSize)
    : file_(std::move(file)), delimiter_(std::move(delimiter)), chunkSize_(chunkSize) {
    buffer_.reserve(chunkSize_);
}

// Returns false while the held bytes could still become a byte order mark, so nextLine reads more
// first. On the first call nothing is held, and the empty prefix of every mark matches.
bool StreamReader::passedFileStart() {
    if (startPassed_) return true;
    const std::string_view held = std::string_view(buffer_).substr(start_);
    if (held.starts_with(kByteOrderMark)) {
        start_ += kByteOrderMark.size();
        searchedTo_ = start_;
    } else if (std::ranges::any_of(kUtf16ByteOrderMarks,
                                   [&](std::string_view mark) { return held.starts_with(mark); })) {
        fail(Failure::notText);
    } else if (kByteOrderMark.starts_with(held) ||
               std::ranges::any_of(kUtf16ByteOrderMarks,
                                   [&](std::string_view mark) { return mark.starts_with(held); })) {
        // The file's first bytes may yet make one; a file that ends on them is one short line.
        return false;
    }
    startPassed_ = true;
    return true;
}

void StreamReader::fail(Failure failure, std::string reason) {
    failure_ = failure;
    reason_ = std::move(reason);
    atEof_ = true;
    buffer_.clear();
    start_ = searchedTo_ = 0;
}

std::optional<StreamReader::Line> StreamReader::nextLine() {
    if (!file_ || atEof_) return std::nullopt;
    for (;;) {
        if (passedFileStart()) {
            if (atEof_) return std::nullopt;
            // Resumes past bytes an earlier search already ruled out.
            const auto found = buffer_.find(delimiter_, std::max(start_, searchedTo_));
            if (found != std::string::npos) {
                auto line = decoded(found - start_);
                start_ = found + delimiter_.size();
                searchedTo_ = start_;
                return line;
            }
            // A delimiter may yet begin in the last bytes, completed by the next chunk.
            const std::size_t unsearched = std::min(buffer_.size() - start_, delimiter_.size() - 1);
            // With delimiter "\r\n" and "ab\r" held, unsearched is min(3, 1) = 1, so the next
            // search starts at the '\r'.
            searchedTo_ = buffer_.size() - unsearched;
        }

        // Drops consumed lines before growing the buffer; searchedTo_ shifts with them so it keeps
        // marking the same byte.
        buffer_.erase(0, start_);
        searchedTo_ -= start_;
        start_ = 0;
        const std::size_t before = buffer_.size();
        buffer_.resize(before + chunkSize_);
        const auto got = file_->read(buffer_.data() + before, chunkSize_);
        buffer_.resize(before + (got ? *got : 0));
        if (!got) {
            fail(got.reason());
            return std::nullopt;
        }
        // No text holds one; UTF-16 holds one in every character of the ASCII range.
        if (std::string_view(buffer_).substr(before).find('\0') != std::string_view::npos) {
            fail(Failure::notText);
            return std::nullopt;
        }
        if (*got > 0) continue;

        // A zero-byte read is end of file, and what remains is the last line, with no delimiter
        // after it. A file ending in the delimiter leaves nothing here, so it yields no extra
        // empty line.
        atEof_ = true;
        if (buffer_.empty()) return std::nullopt;
        auto line = decoded(buffer_.size());
        buffer_.clear();
        searchedTo_ = 0;
        return line;
    }
}

void StreamReader::fail(const platform::ReadError& error) {
    if (error.failure == platform::ReadFailure::tooLarge) return fail(Failure::tooLarge);
    fail(Failure::unreadable, error.reason);
}

void StreamReader::close() { file_.reset(); }

StreamReader::Line StreamReader::decoded(std::size_t length) const {
    const std::string_view bytes = std::string_view(buffer_).substr(start_, length);
    if (shared::isValidUtf8(bytes)) return {std::string(bytes), true};
    return {platform::validUtf8(bytes), false};
}

}  // namespace stillmoor::ui
