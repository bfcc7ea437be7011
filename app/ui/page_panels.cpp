/*
 * Opens the platform's open and save panels on behalf of the settings page and answers the page's
 * promises with what the user chose. Pickers turn each chosen path into a list entry through an
 * ItemReader and resolve with the entries joined. Imports read a single file and resolve with JSON
 * or text. Exports write the page's data where the user saves it and, when a promise is given,
 * resolve it with an answer word. Each panel callback is wrapped by lifetime_.whileAlive, and
 * promises are resolved only inside those callbacks: a cancelled open panel leaves its promise
 * unanswered, while a cancelled save panel answers "cancelled".
 */
#include "app/ui/page_panels.h"

#include "app/ui/imports.h"
#include "app/ui/page_document.h"
#include "app/ui/page_script.h"
#include "app/ui/pickers.h"
#include "shared/control_characters.h"
#include "shared/product.h"

namespace stillmoor::ui {
namespace {

// The application's own bundle inside `applications`: its application name followed by ".app".
std::filesystem::path ownBundle(const std::filesystem::path& applications) {
    return applications / (std::string(shared::kApplicationName) + ".app");
}

}  // namespace

void PagePanels::showPicker(const std::string& promiseId, Pick pick, ItemReader entry) {
    // Folder picks can choose only directories; the other picks can choose only files.
    const bool folders = pick == Pick::folders;
    // Application picks are limited to the app extension, in both cases, and withhold the
    // application's own bundle.
    const bool applications = pick == Pick::applications;
    context_.panels.beginOpenPanel(
        {.canChooseFiles = !folders,
         .canChooseDirectories = folders,
         .allowsMultipleSelection = true,
         .allowedFileTypes = applications ? std::vector<std::string>{"app", "APP"} : std::vector<std::string>{},
         .directory = context_.applicationsDirectory,
         .withheld = applications ? std::vector{ownBundle(context_.applicationsDirectory)}
                                  : std::vector<std::filesystem::path>{}},
        lifetime_.whileAlive([this, promiseId, entry = std::move(entry)](const platform::OpenPanelResult& result) {
            // A cancelled panel leaves the promise unanswered.
            if (result.response != platform::PanelResponse::ok) return;
            // Paths whose reader returns nothing are dropped. The promise is resolved even when no
            // entry remains.
            std::vector<std::string> entries;
            for (const auto& path : result.paths) {
                if (auto made = entry(path)) entries.push_back(std::move(*made));
            }
            // Resolved once, with every kept entry joined into a single text.
            context_.web.evaluate(resolvePromiseWithText(promiseId, joinedEntries(entries)));
        }));
}

void PagePanels::pickApplications(const std::string& promiseId) {
    // Stillmoor Blocker is never offered to block: it would turn on its own command line and window.
    // The panel greys out its bundle; a copy kept elsewhere is known by its identifier.
    showPicker(promiseId, Pick::applications, [](const std::filesystem::path& bundle) {
        // A bundle that applicationEntry cannot read comes back empty as well, and is dropped like
        // the application's own bundle.
        auto entry = applicationEntry(bundle);
        if (entry && entry->ends_with(":" + std::string(shared::kBundleIdentifier)))
            return std::optional<std::string>();
        return entry;
    });
}

void PagePanels::pickFolders(const std::string& promiseId) {
    // folderEntry always yields an entry, so no chosen folder is dropped.
    showPicker(promiseId, Pick::folders, [&paths = context_.paths](const std::filesystem::path& folder) {
        return std::optional(folderEntry(folder, paths));
    });
}

void PagePanels::pickFiles(const std::string& promiseId) {
    // As with folders, every chosen file yields an entry.
    showPicker(promiseId, Pick::files,
               [](const std::filesystem::path& file) { return std::optional(fileEntry(file)); });
}

void PagePanels::showImportPanel(const std::string& promiseId, std::vector<std::string> fileTypes, ItemReader read,
                                 bool asJson) {
    context_.panels.beginOpenPanel({.canChooseFiles = true,
                                    .canChooseDirectories = false,
                                    .allowsMultipleSelection = false,
                                    .allowedFileTypes = std::move(fileTypes),
                                    .directory = context_.homeDirectory,
                                    .withheld = {}},
                                   lifetime_.whileAlive([this, promiseId, read = std::move(read),
                                                         asJson](const platform::OpenPanelResult& result) {
                                       // Cancelled, or nothing to read: the promise stays unanswered.
                                       if (result.response != platform::PanelResponse::ok || result.paths.empty())
                                           return;
                                       // Only the first path is read; a read that returns nothing
                                       // leaves the promise unanswered.
                                       if (auto payload = read(result.paths.front())) {
                                           // asJson decides whether the payload goes in as JSON or
                                           // is resolved as a text.
                                           context_.web.evaluate(asJson ? resolvePromiseWithJson(promiseId, *payload)
                                                                        : resolvePromiseWithText(promiseId, *payload));
                                       }
                                   }));
}

// A list is handed over as the array it is, which the page then reads once; a file of blocks as
// its text, which the page reads and tells apart from a file that does not read.
void PagePanels::importUrlList(const std::string& promiseId) {
    // Website lists are read from .txt files; the trailing true hands them over as JSON.
    showImportPanel(
        promiseId, {"txt", "TXT"},
        [&files = context_.fileSystem](const std::filesystem::path& file) {
            return readListFile(files, file, ListImport::websites);
        },
        true);
}

void PagePanels::importAppList(const std::string& promiseId) {
    showImportPanel(
        promiseId, {"smbal", "SMBAL"},
        [&files = context_.fileSystem](const std::filesystem::path& file) {
            // Application lists come from .smbal files, handed over as JSON like website lists.
            return readListFile(files, file, ListImport::applications);
        },
        true);
}

void PagePanels::importBlocks(const std::string& promiseId) {
    showImportPanel(
        promiseId, {"smbbl", "SMBBL"},
        [&files = context_.fileSystem](const std::filesystem::path& file) { return readBlocksFile(files, file); },
        false);
}

void PagePanels::showExportPanel(ExportKind kind, const std::string& data,
                                 const std::optional<std::string>& promiseId) {
    // `kind` is a copy, so setting the directory to the desktop changes only this panel.
    kind.panel.directory = context_.desktopDirectory;
    // The lambda holds its own copy of `data` and the promise id, because it runs after this call
    // has returned. writeError is moved out before kind.panel is moved away on the last line.
    auto written = [this, alert = std::move(kind.writeError), data,
                    promiseId](const platform::SavePanelResult& result) {
        // The page says it in its own words; the alert has said why a write failed.
        auto tell = [&](PageResult outcome) {
            // Without a promise id, nothing is reported back to the page.
            if (promiseId) context_.web.evaluate(resolvePromiseWithJson(*promiseId, answerJson({outcome, ""})));
        };
        // A cancelled panel, or one that returns no path, answers "cancelled" and writes nothing.
        if (result.response != platform::PanelResponse::ok || !result.path) return tell(PageResult::cancelled);
        // The user may simply export again.
        if (auto exported = writeExportFile(context_.fileSystem, *result.path, data); !exported) {
            // The reason is logged to the console, a modal alert is shown, and only then is
            // "failed" answered.
            context_.console << "Error writing the export to " << shared::shownPath(*result.path) << ": "
                             << exported.reason() << "." << std::endl;
            context_.alerts.runModal(alert);
            return tell(PageResult::failed);
        }
        tell(PageResult::done);
    };
    context_.panels.beginSavePanel(std::move(kind.panel), lifetime_.whileAlive(std::move(written)));
}

void PagePanels::exportBlocks(const std::string& data, const std::optional<std::string>& promiseId) {
    // The block lists export, with the panel built from the hostname.
    showExportPanel(blockListsExport(context_.hostname), data, promiseId);
}

void PagePanels::exportList(const std::string& listTab, const std::string& blockTitle, const std::string& data,
                            const std::optional<std::string>& promiseId) {
    // A single list, with the panel built from its tab and its block's title.
    showExportPanel(listExport(listTab, blockTitle), data, promiseId);
}

void PagePanels::exportStats(const std::string& data, const std::optional<std::string>& promiseId) {
    showExportPanel(statsExport(), data, promiseId);
}

}  // namespace stillmoor::ui
