#include "shared/set_aside_copies.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/local_calendar.h"

namespace stillmoor::shared {

std::string copyStamp(Date date) {
    const auto local = platform::local_calendar::components(date);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d%02d", local.year, local.month, local.day, local.hour,
                  local.minute, local.second);
    return stamp;
}

std::vector<std::string> copyNames(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                   std::string_view prefix) {
    auto names = fileSystem.list(folder).value_or(std::vector<std::string>{});
    std::erase_if(names, [&](const std::string& name) { return !name.starts_with(prefix); });
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path newCopyPath(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                  std::string_view prefix, Date now) {
    const std::string stamped = std::string(prefix) + copyStamp(now);
    int next = 0;
    for (const auto& name : copyNames(fileSystem, folder, prefix)) {
        if (name == stamped) next = std::max(next, 1);
        if (name.size() == stamped.size() + 4 && name.starts_with(stamped + "-")) {
            next = std::max(next, std::atoi(name.c_str() + stamped.size() + 1) + 1);
        }
    }
    if (next == 0) return folder / stamped;
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "-%03d", next);
    return folder / (stamped + suffix);
}

void removeOldCopies(platform::FileSystem& fileSystem, const std::filesystem::path& folder, std::string_view prefix) {
    const auto names = copyNames(fileSystem, folder, prefix);
    for (std::size_t i = 0; i + kCopiesKept < names.size(); ++i) {
        // Ignored: a copy that cannot be removed now goes at a later call.
        (void)fileSystem.remove(folder / names[i]);
    }
}

Result<std::filesystem::path> setAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                       std::string_view prefix, Date now) {
    const auto folder = file.parent_path();
    const auto aside = newCopyPath(fileSystem, folder, prefix, now);
    if (auto moved = fileSystem.renameRegularFile(file, aside); !moved) return failed(moved.reason());
    removeOldCopies(fileSystem, folder, prefix);
    return aside;
}

}  // namespace stillmoor::shared
