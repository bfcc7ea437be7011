/*
 * Builds the save panel and write-error alert for each kind of export, and writes an export's
 * bytes to the chosen path. Each kind pairs its panel with the same alert text, differing only in
 * what it names.
 */
#include "app/ui/exports.h"

#include "shared/lower_case.h"

namespace stillmoor::ui {
namespace {

// Owner reads and writes; group and others only read.
constexpr unsigned kExportFileMode = 0644;

platform::Alert writeError(std::string_view what) {
    return {"There was a problem",
            "Something went wrong while writing your " + std::string(what) +
                " to this location. Try saving again somewhere else.",
            {"OK"}};
}

}  // namespace

ExportKind blockListsExport(std::string_view hostname) {
    return {{"Export all blocks to file...", "Block Lists from " + std::string(hostname), {"smbbl"}, {}},
            writeError("block lists")};
}

// The title is capitalized once and used for both panel choices.
ExportKind listExport(std::string_view listTab, std::string_view blockTitle) {
    const auto title = shared::capitalizedWords(blockTitle);
    // Only the exact text "apps" selects the application list format; any other tab names a
    // website list after the tab itself.
    if (listTab == "apps")
        return {{"Export applications to file...", title + " Applications List", {"smbal"}, {}}, writeError("list")};
    return {{"Export URLs to file...", title + " " + std::string(listTab), {"txt"}, {}}, writeError("list")};
}

ExportKind statsExport() {
    return {{"Export statistics to file...", "Stillmoor Blocker Statistics", {"csv"}, {}}, writeError("stats")};
}

platform::Done writeExportFile(platform::FileSystem& fileSystem, const std::filesystem::path& path,
                               std::string_view data) {
    return fileSystem.replaceAtomically(path, data, kExportFileMode);
}

}  // namespace stillmoor::ui
