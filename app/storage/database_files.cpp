#include "app/storage/database_files.h"

#include <array>
#include <filesystem>

namespace stillmoor::storage {
namespace {

struct DatabaseFile {
    std::string_view name;
    std::atomic<std::shared_ptr<shared::Database>> Databases::*handle;
};

// The order files are created, opened and configured in.
constexpr std::array<DatabaseFile, 3> kFiles{{
    {shared::kBrowserDatabaseFile, &Databases::browser},
    {shared::kHelperDatabaseFile, &Databases::helper},
    {shared::kAppDatabaseFile, &Databases::app},
}};

// Renames an older file unless the new name is taken; a link cannot replace an existing file.
void moveOlderFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(from, error))) return;
    std::filesystem::create_hard_link(from, to, error);
    if (error) return;  // the file keeps its old name and is never opened
    std::filesystem::remove(from, error);
}

void createMissingFiles(StorageContext& context, const std::filesystem::path& folder) {
    for (const auto& file : kFiles) {
        // Ignored: a failure shows up when the file is opened.
        (void)context.fileSystem.createExclusive(folder / file.name, kSharedFileMode);
    }
}

// Opens the files in order, each handle taking its connection at once; the error of the first
// open that fails, or empty.
std::string openAll(StorageContext& context, const std::filesystem::path& folder) {
    for (const auto& file : kFiles) {
        auto opened = shared::Database::open(folder / file.name, shared::Database::Access::readWriteCreate);
        if (!opened) return opened.reason().empty() ? std::string("unknown error") : opened.reason();
        (context.databases.*file.handle).store(std::move(opened).value());
    }
    return {};
}

}  // namespace

void createAndOpenDatabases(StorageContext& context) {
    const std::filesystem::path folder = context.paths.sharedFolder();
    moveOlderFile(folder / "dbApp.db", folder / shared::kAppDatabaseFile);
    moveOlderFile(folder / "dbBrowser.db", folder / shared::kBrowserDatabaseFile);
    createMissingFiles(context, folder);

    if (!openAll(context, folder).empty()) {
        for (const auto& file : kFiles) (context.databases.*file.handle).store(nullptr);
        createMissingFiles(context, folder);
        if (std::string error = openAll(context, folder); !error.empty()) {
            context.console << "Error creating database: " << error << std::endl;
        }
    }

    for (const auto& file : kFiles) {
        // Ignored: a file that refuses write-ahead logging keeps the journal mode it has.
        if (auto database = (context.databases.*file.handle).load()) (void)database->enableWriteAheadLog();
    }
}

}  // namespace stillmoor::storage
