#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ui/exports.h"
#include "app/ui/lifetime.h"
#include "platform/alerts.h"
#include "platform/file_panels.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/web_view.h"

namespace stillmoor::ui {

// What the panels work with. Everything referred to outlives them.
struct PanelContext {
    platform::WebView& web;  // the page the chosen items go to
    platform::FilePanels& panels;
    platform::FileSystem& fileSystem;
    platform::Alerts& alerts;
    const platform::Paths& paths;
    const std::filesystem::path& homeDirectory;          // where the list imports start
    const std::filesystem::path& desktopDirectory;       // where the exports start
    const std::filesystem::path& applicationsDirectory;  // where the pickers start
    const std::string& hostname;                         // names the block lists' export
    std::ostream& console;                               // where a failed export is told too
};

// The open and save panels the page asks for. Each answers its promise once the user has answered
// the panel; a panel answered after the window is gone answers nothing. Main queue only.
class PagePanels {
public:
    explicit PagePanels(PanelContext context) : context_(context) {}
    PagePanels(const PagePanels&) = delete;
    PagePanels& operator=(const PagePanels&) = delete;

    // Pickers: the chosen items go to the page as block-list entries.
    void pickApplications(const std::string& promiseId);
    void pickFolders(const std::string& promiseId);
    void pickFiles(const std::string& promiseId);

    // Imports: the chosen file's content goes to the page.
    void importUrlList(const std::string& promiseId);
    void importAppList(const std::string& promiseId);
    void importBlocks(const std::string& promiseId);

    // Exports: the page's text goes to a file the user chooses. With a promise id the page is
    // told what became of it.
    void exportBlocks(const std::string& data, const std::optional<std::string>& promiseId);
    void exportList(const std::string& listTab, const std::string& blockTitle, const std::string& data,
                    const std::optional<std::string>& promiseId);
    void exportStats(const std::string& data, const std::optional<std::string>& promiseId);

private:
    using ItemReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;
    // Opens a panel that answers the promise with what `entry` makes of each chosen item, joined;
    // an item without an entry is left out.
    enum class Pick { applications, folders, files };
    void showPicker(const std::string& promiseId, Pick pick, ItemReader entry);
    // Opens a panel for one file of `fileTypes` that answers the promise with what `read` makes
    // of it, a text or, `asJson`, the JSON value it writes; nothing when it makes nothing.
    void showImportPanel(const std::string& promiseId, std::vector<std::string> fileTypes, ItemReader read,
                         bool asJson);
    // Answers the promise, when there is one, with {result: "done", "cancelled" or "failed", reason}.
    void showExportPanel(ExportKind kind, const std::string& data, const std::optional<std::string>& promiseId);

    PanelContext context_;
    Lifetime lifetime_;
};

}  // namespace stillmoor::ui
