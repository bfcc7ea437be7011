#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/linux/page_http.h"

// Which files of the page folder the page host serves, and how it names their types.
namespace stillmoor::platform::page_files {

// The regular file that `relative` (a path with "/" separators, already percent-decoded) names
// inside `folder`, with every link followed; absent when it is not one: a name that climbs ("..")
// or is hidden (begins with "."), a link that leads out of the folder, a folder, a missing file.
std::optional<std::filesystem::path> fileInside(const std::filesystem::path& folder, std::string_view relative);

// The answer to a request for the page file `relative` inside `folder`: the file itself, read as it
// is sent, or "not found" when `fileInside` finds none.
page_http::Reply fileReply(const std::filesystem::path& folder, std::string_view relative);

// The media type of a page file by its extension; "application/octet-stream" for an unknown one.
std::string_view contentType(const std::filesystem::path& file);

// True when `path` is `folder` or lies below it, compared component by component; both are taken
// as they are (no links followed).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace stillmoor::platform::page_files
