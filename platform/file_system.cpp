/*
 * Gives FileSystem a default openForReading that reads the whole file through readBounded, capped
 * at maxBytes. It then hands the contents out piece by piece from memory. Every refusal
 * readBounded makes becomes the same ReadError.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cstring>

namespace stillmoor::platform {
namespace {

class WholeFileReader final : public FileReader {
public:
    explicit WholeFileReader(std::string contents) : contents_(std::move(contents)) {}

    Result<std::size_t, ReadError> read(char* buffer, std::size_t size) override {
        // offset_ never passes the size, so the subtraction cannot wrap: 10 bytes read 4 at a time
        // give 4, 4, 2, then 0 at the end.
        const std::size_t n = std::min(size, contents_.size() - offset_);
        std::memcpy(buffer, contents_.data() + offset_, n);
        offset_ += n;
        return n;
    }

private:
    std::string contents_;
    std::size_t offset_ = 0;
};

}  // namespace

Result<std::unique_ptr<FileReader>, ReadError> FileSystem::openForReading(const std::filesystem::path& path,
                                                                          std::uint64_t maxBytes) const {
    auto file = readBounded(path, maxBytes);
    // readBounded leaves contents absent exactly when it failed, so its failure and reason carry
    // over unchanged.
    if (!file.contents) return Failed{ReadError{file.failure, std::move(file.reason)}};
    return std::unique_ptr<FileReader>(std::make_unique<WholeFileReader>(std::move(*file.contents)));
}

}  // namespace stillmoor::platform
