/*
 * Decides what the page's file chooser lists and which open or save choices it accepts. Every
 * system path is first normalized, then resolved through `Paths`. It must exist and, with links
 * followed, stay below the canonical root; `locate` joins these checks for both listings and
 * choices. `kindOf` and `isSelectable` then apply the panel's `Rules`, which `Rules::of` builds
 * from the open or save options. No state is kept between calls: each one reads the filesystem
 * afresh.
 */
#include "platform/linux/page_chooser.h"

#include <algorithm>
#include <cctype>

#include "platform/linux/page_files.h"
#include "platform/utf8.h"

namespace stillmoor::platform::page_chooser {
namespace {

namespace fs = std::filesystem;

// A system path with its names checked: absolute, no "." or "..", no NUL; repeated and trailing
// separators dropped.
std::optional<std::string> normalized(std::string_view systemPath) {
    // Empty or relative paths are refused outright.
    if (systemPath.empty() || systemPath.front() != '/') return std::nullopt;
    std::string result;
    std::size_t start = 1;
    // Example: "/a//b/" yields the names "a", "", "b", "", and the empty ones are skipped, giving
    // "/a/b".
    while (start <= systemPath.size()) {
        auto end = systemPath.find('/', start);
        if (end == std::string_view::npos) end = systemPath.size();
        const auto name = systemPath.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        if (name == "." || name == ".." || name.find('\0') != std::string_view::npos) return std::nullopt;
        result += '/';
        result += name;
    }
    // A path with no names at all, such as "/" or "///", becomes "/".
    return result.empty() ? "/" : result;
}

// The root must canonicalize fully, but the path only weakly, so a missing tail such as a name
// about to be saved can still be compared. Any error counts as outside.
bool isBelowRoot(const Paths& paths, const fs::path& path) {
    std::error_code ec;
    const auto root = fs::canonical(paths.root(), ec);
    if (ec) return false;
    const auto real = fs::weakly_canonical(path, ec);
    return !ec && page_files::isWithin(real, root);
}

// Pairs the normalized system name with the resolved path on disk.
struct Item {
    std::string systemPath;
    fs::path path;  // below the root, as the system path names it
};

// The existing item a system path names below the root.
std::optional<Item> locate(const Paths& paths, std::string_view systemPath) {
    auto name = normalized(systemPath);
    if (!name) return std::nullopt;
    // Only the normalized name is resolved, so "." and ".." never reach `resolve`.
    auto path = paths.resolve(*name);
    std::error_code ec;
    // `exists` follows links, so a dangling link counts as absent, and `isBelowRoot` checks where
    // a link leads.
    if (!fs::exists(path, ec) || !isBelowRoot(paths, path)) return std::nullopt;
    return Item{*name, path};
}

// Application bundles are chosen whole, as files, and never opened.
bool isPackage(const fs::path& path) {
    // Case is folded, so "Tool.APP" counts as a bundle.
    auto extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".app";
}

bool hasAllowedType(const Rules& rules, const fs::path& path) {
    if (rules.types.empty()) return true;
    const auto extension = path.extension().string();
    // A missing extension, or a bare ".", matches no type. Otherwise "a.txt" gives "txt", which is
    // compared case-sensitively.
    if (extension.size() < 2) return false;
    return std::find(rules.types.begin(), rules.types.end(), extension.substr(1)) != rules.types.end();
}

enum class Kind { folder, file, other };

Kind kindOf(const fs::path& path) {
    std::error_code ec;
    // A folder ending in ".app" is treated as a file. Errors are caught by `ec` and simply read as
    // "not this kind".
    if (fs::is_directory(path, ec)) return isPackage(path) ? Kind::file : Kind::folder;
    if (fs::is_regular_file(path, ec)) return Kind::file;
    // Sockets, devices and broken links fall here and are never listed or chosen.
    return Kind::other;
}

bool isWithheld(const Rules& rules, const fs::path& path) {
    std::error_code ec;
    const auto real = fs::weakly_canonical(path, ec);
    // A path that cannot be canonicalized is refused, as if withheld.
    if (ec) return true;
    return std::any_of(rules.withheld.begin(), rules.withheld.end(), [&](const fs::path& withheld) {
        std::error_code other;
        const auto item = fs::weakly_canonical(withheld, other);
        // A withheld entry that cannot itself be canonicalized matches nothing.
        return !other && item == real;
    });
}

bool isSelectable(const Rules& rules, Kind kind, const fs::path& path) {
    // Save panels make nothing selectable in a listing; withholding is checked before kind.
    if (rules.save || isWithheld(rules, path)) return false;
    if (kind == Kind::folder) return rules.folders;
    return kind == Kind::file && rules.files && hasAllowedType(rules, path);
}

}  // namespace

// The values follow the order of `Rules`' fields: save, files, folders, multiple, types, withheld.
Rules Rules::of(const OpenPanelOptions& options) {
    return {false,
            options.canChooseFiles,
            options.canChooseDirectories,
            options.allowsMultipleSelection,
            options.allowedFileTypes,
            options.withheld};
}

// A save panel carries only its types; nothing is withheld.
Rules Rules::of(const SavePanelOptions& options) { return {true, false, false, false, options.allowedFileTypes, {}}; }

std::string startFolder(const Paths& paths, const std::optional<fs::path>& directory) {
    std::error_code ec;
    if (directory) {
        // The walk climbs parent by parent. For example, ".../a/b/missing" tries "b", then "a",
        // and so on. It ends at the first folder, on leaving the root, or at a path that is its
        // own parent.
        for (auto path = fs::weakly_canonical(*directory, ec); !ec && isBelowRoot(paths, path);
             path = path.parent_path()) {
            std::error_code missing;
            if (fs::is_directory(path, missing)) return paths.systemPath(path);
            if (path == path.parent_path()) break;
        }
    }
    const auto home = fs::weakly_canonical(paths.home(), ec);
    if (!ec && fs::is_directory(home, ec) && isBelowRoot(paths, home)) return paths.systemPath(home);
    return "/";
}

std::optional<Listing> list(const Paths& paths, const Rules& rules, std::string_view folder) {
    auto item = locate(paths, folder);
    if (!item || kindOf(item->path) != Kind::folder) return std::nullopt;
    // The parent comes from the system name: "/Users/me" gives "/Users", and "/Users" (slash at 0)
    // gives "/".
    Listing listing{item->systemPath, std::nullopt, {}};
    if (item->systemPath != "/") {
        const auto slash = item->systemPath.rfind('/');
        listing.parent = slash == 0 ? "/" : item->systemPath.substr(0, slash);
    }
    std::error_code ec;
    // An error while iterating ends the loop quietly, and the listing keeps what was gathered so
    // far.
    for (fs::directory_iterator it(item->path, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        // A link that leads out of the root is as good as absent.
        if (!isBelowRoot(paths, it->path())) continue;
        const auto kind = kindOf(it->path());
        if (kind == Kind::other) continue;
        listing.entries.push_back({std::move(name), kind == Kind::folder, isSelectable(rules, kind, it->path())});
    }
    // Sorting is by byte order, so "Zebra" comes before "apple".
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return listing;
}

std::optional<std::vector<fs::path>> openChoice(const Paths& paths, const Rules& rules,
                                                const std::vector<std::string>& items) {
    // Count rules are checked before any filesystem access.
    if (rules.save || items.empty() || (items.size() > 1 && !rules.multiple)) return std::nullopt;
    std::vector<fs::path> chosen;
    for (const auto& name : items) {
        auto item = locate(paths, name);
        // One bad item rejects the whole choice. Duplicate items are kept as given.
        if (!item || !isSelectable(rules, kindOf(item->path), item->path)) return std::nullopt;
        chosen.push_back(item->path);
    }
    return chosen;
}

std::optional<std::string> nameNotUtf8(const Paths& paths, std::string_view systemPath) {
    const auto name = normalized(systemPath);
    if (!name) return std::nullopt;
    std::string walked;
    std::size_t start = 1;
    // Walks the normalized name one component at a time and stops at the first one that does not
    // exist.
    while (start < name->size()) {
        auto end = name->find('/', start);
        if (end == std::string::npos) end = name->size();
        const auto part = name->substr(start, end - start);
        start = end + 1;
        // Computed before `walked` grows, so this is the folder holding `part`.
        const auto folder = paths.resolve(walked.empty() ? "/" : walked);
        walked += "/" + part;
        std::error_code ec;
        if (fs::exists(paths.resolve(walked), ec)) continue;
        // Only a name carrying U+FFFD can be the lossy display form of a raw name.
        if (part.find(kReplacementCharacter) == std::string::npos || !isBelowRoot(paths, folder)) return std::nullopt;
        for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
            const auto entry = it->path().filename().string();
            const auto shown = validUtf8(entry);
            // `shown != entry` proves the raw name was not UTF-8. The first match in directory
            // order wins.
            if (shown != entry && shown == part) return shown;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<fs::path> saveChoice(const Paths& paths, const Rules& rules, std::string_view folder,
                                   std::string_view name) {
    // The name must be non-empty, not hidden, a single component and free of NUL.
    if (!rules.save || name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    auto item = locate(paths, folder);
    if (!item || kindOf(item->path) != Kind::folder) return std::nullopt;
    std::string fileName(name);
    // With types {"txt", "md"}, "notes" becomes "notes.txt" and "notes.md" stays as is.
    // "notes.TXT" becomes "notes.TXT.txt". When types are empty, `hasAllowedType` is true, so
    // `front` is never reached.
    if (!hasAllowedType(rules, fileName)) fileName += "." + rules.types.front();
    auto path = item->path / fileName;
    std::error_code ec;
    // An existing folder is refused, while an existing file passes. A link leading out of the root
    // fails `isBelowRoot`.
    if (fs::is_directory(path, ec) || !isBelowRoot(paths, path)) return std::nullopt;
    return path;
}

}  // namespace stillmoor::platform::page_chooser
