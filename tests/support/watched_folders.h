#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

// What a running process watches for changes, as the kernel tells it.
namespace stillmoor::testing {

// The files and folders the inotify descriptors of process `pid` watch, by inode.
inline std::set<ino_t> watchedInodes(int pid) {
    std::set<ino_t> watched;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);) {
            // "inotify wd:1 ino:3c51a sdev:800001 mask:..."
            const auto at = line.find(" ino:");
            if (line.starts_with("inotify ") && at != std::string::npos)
                watched.insert(static_cast<ino_t>(std::stoull(line.substr(at + 5), nullptr, 16)));
        }
    }
    return watched;
}

// The inode of what `path` names; 0 when nothing.
inline ino_t inodeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Whether process `pid` watches the folder `now` and no longer the folder `before`, which stood at
// its path earlier.
inline bool watchesOnly(int pid, ino_t now, ino_t before) {
    const auto watched = watchedInodes(pid);
    return watched.contains(now) && !watched.contains(before);
}

}  // namespace stillmoor::testing
