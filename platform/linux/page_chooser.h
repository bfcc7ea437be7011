#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_panels.h"
#include "platform/paths.h"

// The file chooser that stands for the open and save panels in a page: what it lists and which
// choices it accepts. Folders and files are named as the system names them ("/Users/me/Desktop"),
// and only those below the root of the paths are ever listed or chosen, links followed.
namespace stillmoor::platform::page_chooser {

// What one panel lets the user choose.
struct Rules {
    bool save = false;
    bool files = true;
    bool folders = false;
    bool multiple = false;
    std::vector<std::string> types;               // file name extensions; empty allows every file
    std::vector<std::filesystem::path> withheld;  // never chosen

    static Rules of(const OpenPanelOptions& options);
    static Rules of(const SavePanelOptions& options);
};

struct Entry {
    std::string name;
    bool folder = false;      // can be opened to list what it holds
    bool selectable = false;  // can be chosen
};

struct Listing {
    std::string folder;                 // as the system names it
    std::optional<std::string> parent;  // absent at the root
    std::vector<Entry> entries;         // by name; hidden entries left out
};

// The folder a panel starts in: `directory` when it is a folder below the root, else the nearest
// folder above it that is, else the home folder, else the root.
std::string startFolder(const Paths& paths, const std::optional<std::filesystem::path>& directory);

// The folder `folder` as the chooser shows it under `rules`; absent when it is not a folder below
// the root.
std::optional<Listing> list(const Paths& paths, const Rules& rules, std::string_view folder);

// The absolute paths of an open panel's choice; absent when the choice breaks the rules (an item
// outside the root, missing, of a kind or type the panel does not allow, several for a panel that
// takes one, none at all).
std::optional<std::vector<std::filesystem::path>> openChoice(const Paths& paths, const Rules& rules,
                                                             const std::vector<std::string>& items);

// What the chooser shows for the bytes of a name that are not UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\uFFFD";

// The name, as the chooser shows it, of the first folder or file on the way to `systemPath` that
// the chooser can list but not name again: a name that is not UTF-8 text is shown with U+FFFD for
// its bytes, and that is what a choice or a folder to list names. Absent when `systemPath` names
// what is there, or fails for another reason.
std::optional<std::string> nameNotUtf8(const Paths& paths, std::string_view systemPath);

// The absolute path a save panel's choice names: `name`, given the first allowed extension when
// it has none of them, in `folder`. Absent when the folder is not below the root or the name is
// not a plain visible file name, or names a folder.
std::optional<std::filesystem::path> saveChoice(const Paths& paths, const Rules& rules, std::string_view folder,
                                                std::string_view name);

}  // namespace stillmoor::platform::page_chooser
