#include "app/ui/stream_reader.h"

#include <algorithm>

#include "shared/text_helpers.h"

namespace stillmoor::ui {

std::unique_ptr<StreamReader> StreamReader::open(const platform::FileSystem& files, const std::filesystem::path& path,
                                                 std::uint64_t maxBytes, std::string delimiter, std::size_t chunkSize) {
    if (delimiter.empty() || chunkSize == 0) return nullptr;
    auto file = files.openForReading(path, maxBytes);
    if (!file) return nullptr;
    return std::unique_ptr<StreamReader>(new StreamReader(std::move(file), std::move(delimiter), chunkSize));
}

StreamReader::StreamReader(std::unique_ptr<platform::FileReader> file, std::string delimiter, std::size_t chunkSize)
    : file_(std::move(file)), delimiter_(std::move(delimiter)), chunkSize_(chunkSize) {
    buffer_.reserve(chunkSize_);
}

bool StreamReader::passedByteOrderMark() {
    if (markPassed_) return true;
    const std::string_view held = std::string_view(buffer_).substr(start_);
    if (held.starts_with(kByteOrderMark)) {
        start_ += kByteOrderMark.size();
        searchedTo_ = start_;
    } else if (kByteOrderMark.starts_with(held)) {
        // The file's first bytes may yet make one; a file that ends on them holds no whole line.
        return false;
    }
    markPassed_ = true;
    return true;
}

std::optional<std::string> StreamReader::nextLine() {
    if (!file_ || atEof_) return std::nullopt;
    for (;;) {
        if (passedByteOrderMark()) {
            const auto found = buffer_.find(delimiter_, std::max(start_, searchedTo_));
            if (found != std::string::npos) {
                auto line = decoded(found - start_);
                start_ = found + delimiter_.size();
                searchedTo_ = start_;
                return line;
            }
            // A delimiter may yet begin in the last bytes, completed by the next chunk.
            const std::size_t unsearched = std::min(buffer_.size() - start_, delimiter_.size() - 1);
            searchedTo_ = buffer_.size() - unsearched;
        }

        buffer_.erase(0, start_);
        searchedTo_ -= start_;
        start_ = 0;
        const std::size_t before = buffer_.size();
        buffer_.resize(before + chunkSize_);
        const auto got = file_->read(buffer_.data() + before, chunkSize_);
        buffer_.resize(before + got.value_or(0));
        if (!got) {
            failed_ = atEof_ = true;
            buffer_.clear();
            return std::nullopt;
        }
        if (*got > 0) continue;

        atEof_ = true;
        if (buffer_.empty()) return std::nullopt;
        auto line = decoded(buffer_.size());
        buffer_.clear();
        searchedTo_ = 0;
        return line;
    }
}

void StreamReader::close() { file_.reset(); }

std::optional<std::string> StreamReader::decoded(std::size_t length) {
    std::string line = buffer_.substr(start_, length);
    if (!shared::isValidUtf8(line)) return std::nullopt;
    return line;
}

}  // namespace stillmoor::ui
