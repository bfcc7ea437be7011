#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The messages the settings page posts, and how their bodies are read.
namespace stillmoor::ui {

// Every name the page may post under, in the order the window registers them.
inline constexpr std::array<std::string_view, 17> kScriptMessageNames = {
    "UpdateButton", "StoryButton", "InstallChrome", "InstallFirefox", "InstallBrowserExt", "RefreshBrowser",
    "GetValue",     "GetSettings", "GetTrayText",   "DeleteStats",    "ExportList",        "ExportBlocks",
    "ExportStats",  "GetStats",    "ZoomIn",        "ZoomOut",        "ResetZoom",
};

// The values of `keys`, in their order, from a body (JSON text) that is an object whose every
// value is a string. Absent when the body is anything else or lacks one of the keys: the message
// is then ignored.
std::optional<std::vector<std::string>> bodyValues(std::string_view body, std::initializer_list<std::string_view> keys);

}  // namespace stillmoor::ui
