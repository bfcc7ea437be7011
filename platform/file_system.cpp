#include "platform/file_system.h"

#include <algorithm>
#include <cstring>

namespace stillmoor::platform {
namespace {

class WholeFileReader final : public FileReader {
public:
    // Absent contents: a file past the cap, whose first read fails.
    explicit WholeFileReader(std::optional<std::string> contents) : contents_(std::move(contents)) {}

    std::optional<std::size_t> read(char* buffer, std::size_t size) override {
        if (!contents_) return std::nullopt;
        const std::size_t n = std::min(size, contents_->size() - offset_);
        std::memcpy(buffer, contents_->data() + offset_, n);
        offset_ += n;
        return n;
    }

private:
    std::optional<std::string> contents_;
    std::size_t offset_ = 0;
};

}  // namespace

std::unique_ptr<FileReader> FileSystem::openForReading(const std::filesystem::path& path,
                                                       std::uint64_t maxBytes) const {
    auto file = readBounded(path, maxBytes);
    if (!file.contents && file.failure != ReadFailure::tooLarge) return nullptr;
    return std::make_unique<WholeFileReader>(std::move(file.contents));
}

}  // namespace stillmoor::platform
