#include "shared/set_aside_copies.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <utility>

#include "platform/local_calendar.h"
#include "shared/database_log_files.h"

namespace stillmoor::shared {
namespace {

// The ends of the names logFilePath and sharedMemoryFilePath give: SQLite's files beside a copy
// of a database, its log that went with it or those of a reader of the copy.
constexpr std::string_view kCompanionSuffixes[] = {"-wal", "-shm"};
constexpr std::size_t kCompanionSuffixSize = 4;

// The most digits of a copy's number: the programs never write more, so a name with more is
// another program's.
constexpr std::size_t kLongestNumber = 19;
constexpr std::uint64_t kLargestNumber = 9'999'999'999'999'999'999u;

// How often a name another process took meanwhile is passed over for the next.
constexpr int kNameAttempts = 3;

// Whose a name of a kind is, told by what follows the last dot: a copy of the programs' with its
// number, one of an earlier release (no number: "<stamp>", "<stamp>-001"), or another program's
// (a number longer than the programs write), which is neither counted nor removed.
struct NameEnd {
    enum class Owner { numbered, earlierRelease, another } owner;
    std::uint64_t number = 0;
};

NameEnd nameEnd(std::string_view name, std::string_view prefix) {
    const auto rest = name.substr(prefix.size());
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos) return {NameEnd::Owner::earlierRelease};
    const auto digits = rest.substr(dot + 1);
    const bool allDigits = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (!allDigits) return {NameEnd::Owner::earlierRelease};
    if (digits.size() > kLongestNumber) return {NameEnd::Owner::another};
    std::uint64_t number = 0;
    (void)std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return {NameEnd::Owner::numbered, number};
}

bool isCompanion(std::string_view name) {
    return std::ranges::any_of(kCompanionSuffixes, [&](std::string_view suffix) { return name.ends_with(suffix); });
}

using GiveName = platform::Done (platform::FileSystem::*)(const std::filesystem::path&, const std::filesystem::path&);

// Gives `file` a new copy's name (`give`: moved, or a second name), another number where another
// process took one meanwhile.
Result<std::filesystem::path> nameNewCopy(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                          std::string_view prefix, Date now, GiveName give) {
    const auto folder = file.parent_path();
    for (int attempt = 1;; ++attempt) {
        const auto aside = newCopyPath(fileSystem, folder, prefix, now);
        auto named = (fileSystem.*give)(file, aside);
        if (named) return aside;
        if (attempt == kNameAttempts || !fileSystem.exists(aside)) return failed(named.reason());
    }
}

// SQLite's files beside a database and beside its copy, under the names it reads with each.
std::array<std::pair<std::filesystem::path, std::filesystem::path>, 2> companionsOf(const std::filesystem::path& file,
                                                                                    const std::filesystem::path& copy) {
    return {{{logFilePath(file), logFilePath(copy)}, {sharedMemoryFilePath(file), sharedMemoryFilePath(copy)}}};
}

}  // namespace

std::string copyStamp(Date date) {
    const auto local = platform::local_calendar::components(date);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d%02d", local.year, local.month, local.day, local.hour,
                  local.minute, local.second);
    return stamp;
}

bool isCopyName(std::string_view name, std::string_view prefix) {
    // "2026-03-01-130000": a digit for each '9'.
    static constexpr std::string_view kStampForm = "9999-99-99-999999";
    if (!name.starts_with(prefix)) return false;
    const auto rest = name.substr(prefix.size());
    if (rest.size() <= kStampForm.size() + 1 || rest[kStampForm.size()] != '.') return false;
    for (std::size_t i = 0; i < kStampForm.size(); ++i) {
        const bool digit = rest[i] >= '0' && rest[i] <= '9';
        if (kStampForm[i] == '9' ? !digit : rest[i] != kStampForm[i]) return false;
    }
    const auto number = rest.substr(kStampForm.size() + 1);
    return number.size() <= kLongestNumber && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> copyNames(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                   std::string_view prefix) {
    auto names = fileSystem.list(folder).value_or(std::vector<std::string>{});
    std::erase_if(names, [&](const std::string& name) {
        return !name.starts_with(prefix) || isCompanion(name) || nameEnd(name, prefix).owner == NameEnd::Owner::another;
    });
    const auto order = [&](const std::string& name) {
        const auto end = nameEnd(name, prefix);
        return std::tuple(end.owner == NameEnd::Owner::numbered, end.number, std::string_view(name));
    };
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
    return names;
}

std::filesystem::path newCopyPath(const platform::FileSystem& fileSystem, const std::filesystem::path& folder,
                                  std::string_view prefix, Date now) {
    const auto names = copyNames(fileSystem, folder, prefix);
    std::uint64_t highest = 0;
    for (const auto& name : names) highest = std::max(highest, nameEnd(name, prefix).number);
    // Past the largest number there is no later one: a copy takes that number too, and its stamp
    // orders it among those that have it. A name taken in this very second gets the number below.
    const std::string stamped = std::string(prefix) + copyStamp(now) + ".";
    std::uint64_t number = std::min(highest, kLargestNumber - 1) + 1;
    while (number > 1 && std::ranges::find(names, stamped + std::to_string(number)) != names.end()) --number;
    return folder / (stamped + std::to_string(number));
}

void removeOldCopies(platform::FileSystem& fileSystem, const std::filesystem::path& folder, std::string_view prefix,
                     std::string_view madeNow) {
    const auto names = copyNames(fileSystem, folder, prefix);
    std::size_t excess = names.size() > kCopiesKept ? names.size() - kCopiesKept : 0;
    for (const auto& name : names) {
        if (excess == 0) break;
        if (name == madeNow) continue;
        --excess;
        // Ignored: a copy that cannot be removed now goes at a later call.
        (void)fileSystem.remove(folder / name);
    }
    // SQLite's files beside a copy that is gone are nobody's.
    for (const auto& name : fileSystem.list(folder).value_or(std::vector<std::string>{})) {
        if (!name.starts_with(prefix) || !isCompanion(name)) continue;
        const auto copy = name.substr(0, name.size() - kCompanionSuffixSize);
        if (nameEnd(copy, prefix).owner == NameEnd::Owner::another) continue;
        if (!fileSystem.exists(folder / copy)) (void)fileSystem.remove(folder / name);
    }
}

Result<std::filesystem::path> setAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                       std::string_view prefix, Date now) {
    auto aside = nameNewCopy(fileSystem, file, prefix, now, &platform::FileSystem::renameRegularFile);
    if (!aside) return aside;
    removeOldCopies(fileSystem, file.parent_path(), prefix, aside.value().filename().string());
    return aside;
}

Result<DatabaseCopy> setDatabaseAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                      std::string_view prefix, Date now,
                                      const std::optional<platform::FileIdentity>& log) {
    auto aside = nameNewCopy(fileSystem, file, prefix, now, &platform::FileSystem::renameRegularFile);
    if (!aside) return failed(aside.reason());
    DatabaseCopy copy{std::move(aside).value(), {}};
    // After the file: a log moved first would leave the connections to the file at the path without
    // their pages should the file not move.
    const auto beside = logFilePath(file);
    if (log && fileSystem.identity(beside) == log) {
        if (auto moved = fileSystem.renameRegularFile(beside, logFilePath(copy.path)); !moved) {
            copy.logLeft = moved.reason();
        }
    }
    removeOldCopies(fileSystem, file.parent_path(), prefix, copy.path.filename().string());
    return copy;
}

Result<std::filesystem::path> linkDatabaseAside(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                                                std::string_view prefix, Date now, const DatabaseLogFiles& inUse) {
    auto linked = nameNewCopy(fileSystem, file, prefix, now, &platform::FileSystem::linkRegularFile);
    if (!linked) return linked;
    const auto& copy = linked.value();
    const auto beside = logFilesBeside(fileSystem, file);
    const bool due[] = {beside.log && beside.log == inUse.log,
                        beside.sharedMemory && beside.sharedMemory == inUse.sharedMemory};
    const auto companions = companionsOf(file, copy);
    for (std::size_t i = 0; i < companions.size(); ++i) {
        if (!due[i]) continue;
        if (auto moved = fileSystem.renameRegularFile(companions[i].first, companions[i].second); !moved) {
            unlinkDatabaseCopy(fileSystem, file, copy);
            return failed(moved.reason());
        }
    }
    return linked;
}

void unlinkDatabaseCopy(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                        const std::filesystem::path& copy) {
    const auto identity = fileSystem.identity(file);
    if (!identity || fileSystem.identity(copy) != identity) return;
    for (const auto& [beside, ofTheCopy] : companionsOf(file, copy)) {
        if (!fileSystem.exists(ofTheCopy)) continue;
        // Ignored: one that cannot go back holds nothing the file lacks, and goes with the copy.
        if (!fileSystem.renameRegularFile(ofTheCopy, beside)) (void)fileSystem.remove(ofTheCopy);
    }
    // Ignored: a name left behind goes at the next start (removeSecondNames).
    (void)fileSystem.remove(copy);
}

Status replaceDatabase(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                       const std::filesystem::path& replacement) {
    if (logMayHoldPages(fileSystem, file)) {
        return failed("a write-ahead log that may hold pages lies beside it, which a new file would take for its own");
    }
    // Made by a reader of the file since its own went with the copy: the new file would share them
    // with that reader.
    for (const auto& companion : {logFilePath(file), sharedMemoryFilePath(file)}) {
        if (!fileSystem.exists(companion)) continue;
        if (auto removed = fileSystem.remove(companion); !removed) return failed(removed.reason());
    }
    if (auto replaced = fileSystem.replaceWithRegularFile(replacement, file); !replaced) {
        return failed(replaced.reason());
    }
    // Ignored: the file is in place either way, and the system writes the folder in its own time.
    (void)fileSystem.syncFolder(file.parent_path());
    return {};
}

void removeSecondNames(platform::FileSystem& fileSystem, const std::filesystem::path& file,
                       std::span<const std::string_view> prefixes) {
    const auto identity = fileSystem.identity(file);
    if (!identity) return;
    const auto folder = file.parent_path();
    for (const auto prefix : prefixes) {
        for (const auto& name : copyNames(fileSystem, folder, prefix)) {
            if (fileSystem.identity(folder / name) == identity) unlinkDatabaseCopy(fileSystem, file, folder / name);
        }
    }
}

}  // namespace stillmoor::shared
