#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/alerts.h"
#include "platform/done.h"
#include "platform/file_panels.h"
#include "platform/file_system.h"

namespace stillmoor::ui {

// One kind of export: the save panel offered and the alert shown when the file cannot be written.
struct ExportKind {
    platform::SavePanelOptions panel;
    platform::Alert writeError;
};

ExportKind blockListsExport(std::string_view hostname);
// "apps" (exactly) gives an application list, any other tab a website list.
ExportKind listExport(std::string_view listTab, std::string_view blockTitle);
ExportKind statsExport();

// Writes `data` as it is (UTF-8, nothing added) in place of whatever is at `path`, through a
// temporary file in the same folder, so a failed write leaves the old file whole.
platform::Done writeExportFile(platform::FileSystem& fileSystem, const std::filesystem::path& path,
                               std::string_view data);

}  // namespace stillmoor::ui
