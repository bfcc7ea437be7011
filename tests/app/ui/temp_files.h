#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_root.h"

namespace stillmoor::testing {

// Files holding given bytes, each under a fresh name in a temporary folder removed at the end.
class TempFiles {
public:
    std::filesystem::path write(const std::string& bytes) { return write("file" + std::to_string(count_++), bytes); }
    // Under `name`, replacing what was written under it before.
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = root_.path() / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    const std::filesystem::path& folder() const { return root_.path(); }

private:
    TempRoot root_;
    int count_ = 0;
};

}  // namespace stillmoor::testing
