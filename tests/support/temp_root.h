#pragma once

#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace stillmoor::testing {

// A fresh folder standing for "/", removed with everything in it at the end of the test.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }
    platform::Paths paths(const std::string& loginName = "tester") const { return platform::Paths(path_, loginName); }

    // Creates the installer's shared data folder (0777) and returns it.
    std::filesystem::path makeSharedFolder(const std::string& loginName = "tester") const;

private:
    std::filesystem::path path_;
};

}  // namespace stillmoor::testing
