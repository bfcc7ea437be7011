/*
 * Makes a uniquely named folder under the system temporary directory for a test, removes it with
 * everything in it on destruction, and creates shared data folders below it.
 */
#include "tests/support/temp_root.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace stillmoor::testing {

TempRoot::TempRoot() {
    auto base = std::filesystem::temp_directory_path() / "stillmoor-test-XXXXXX";
    std::string pattern = base.string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempRoot::~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempRoot::makeSharedFolder(const std::string& loginName) const {
    auto folder = paths(loginName).sharedFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    return folder;
}

}  // namespace stillmoor::testing
