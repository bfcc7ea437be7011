#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_root.h"

namespace stillmoor::testing {

// Files holding given bytes, each under a fresh name in a temporary folder removed at the end.
class TempFiles {
public:
    std::filesystem::path write(const std::string& bytes) {
        const auto path = root_.path() / ("file" + std::to_string(count_++));
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    const std::filesystem::path& folder() const { return root_.path(); }

private:
    TempRoot root_;
    int count_ = 0;
};

}  // namespace stillmoor::testing
