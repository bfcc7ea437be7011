#include "app/ui/exports.h"

#include "app/agent/agent_state.h"
#include "app/ui/page_script.h"
#include "app/ui/view_controller.h"
#include "shared/lower_case.h"

namespace stillmoor::ui {
namespace {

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

ExportKind listExport(std::string_view listTab, std::string_view blockTitle) {
    const auto title = shared::capitalizedWords(blockTitle);
    if (listTab == "apps")
        return {{"Export applications to file...", title + " Applications List", {"smbal"}, {}}, writeError("list")};
    return {{"Export URLs to file...", title + " " + std::string(listTab), {"txt"}, {}}, writeError("list")};
}

ExportKind statsExport() {
    return {{"Export statistics to file...", "Stillmoor Blocker Statistics", {"csv"}, {}}, writeError("stats")};
}

bool writeExportFile(platform::FileSystem& fileSystem, const std::filesystem::path& path, std::string_view data) {
    return fileSystem.replaceAtomically(path, data, kExportFileMode);
}

void ViewController::showExportPanel(ExportKind kind, const std::string& data,
                                     const std::optional<std::string>& promiseId) {
    kind.panel.directory = links_.desktopDirectory;
    services_.panels.beginSavePanel(std::move(kind.panel),
                                    whileAlive([this, alert = std::move(kind.writeError), data,
                                                promiseId](const platform::SavePanelResult& result) {
                                        auto tell = [&](std::string_view outcome) {
                                            if (promiseId) evaluate(resolvePromiseWithText(*promiseId, outcome));
                                        };
                                        if (result.response != platform::PanelResponse::ok || !result.path) {
                                            tell("cancelled");
                                            return;
                                        }
                                        // The user may simply export again.
                                        if (!writeExportFile(agent_.platform.fileSystem, *result.path, data)) {
                                            agent_.platform.alerts.runModal(alert);
                                            tell("failed");
                                            return;
                                        }
                                        tell("saved");
                                    }));
}

void ViewController::exportBlocks(const std::string& data, const std::optional<std::string>& promiseId) {
    showExportPanel(blockListsExport(hostname_), data, promiseId);
}

void ViewController::exportList(const std::string& listTab, const std::string& blockTitle, const std::string& data,
                                const std::optional<std::string>& promiseId) {
    showExportPanel(listExport(listTab, blockTitle), data, promiseId);
}

void ViewController::exportStats(const std::string& data, const std::optional<std::string>& promiseId) {
    showExportPanel(statsExport(), data, promiseId);
}

}  // namespace stillmoor::ui
