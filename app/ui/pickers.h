#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace stillmoor::ui {

// Block-list entries for items the user picked. The panels give plain paths, so names are taken
// as they are: a "%" in a name is part of the name.

// "app:" + the bundle's file name + ":" + its identifier in lower case. The identifier comes from
// "Contents/Info.plist", or only when that cannot be read from "Wrapper/iTunesMetadata.plist";
// absent when the list read has no text under its key.
std::optional<std::string> applicationEntry(const std::filesystem::path& bundle);

// "folder:" + the folder's full path as the system names it.
std::string folderEntry(const std::filesystem::path& folder, const platform::Paths& paths);

// "file:" + the file's name without its folder.
std::string fileEntry(const std::filesystem::path& file);

// The entries as the page expects them: joined with "::".
std::string joinedEntries(const std::vector<std::string>& entries);

}  // namespace stillmoor::ui
