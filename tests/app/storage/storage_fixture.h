#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <sstream>

#include "app/storage/database_files.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "platform/fake/fake_clock.h"
#include "tests/support/temp_root.h"

namespace stillmoor::storage {

// Records every alert and answers its first button.
class RecordingAlerts final : public platform::Alerts {
public:
    int runModal(const platform::Alert& alert) override {
        shown.push_back(alert);
        return 0;
    }
    std::vector<platform::Alert> shown;
};

// Why a save stored nothing; absent when it stored the document.
inline std::optional<SaveFailure> failureOf(const SaveResult& saved) {
    if (saved) return std::nullopt;
    return saved.reason();
}

// A temporary root with the installer's shared folder and a context over real files.
class StorageTest : public ::testing::Test {
protected:
    std::filesystem::path file(std::string_view name) const { return folder_ / name; }

    // A connection of its own, as another process would hold.
    std::shared_ptr<shared::Database> openSeparately(std::string_view name) {
        auto opened = shared::Database::open(file(name), shared::Database::Access::readWriteCreate);
        EXPECT_TRUE(opened.ok()) << opened.reason();
        return opened ? std::move(opened).value() : nullptr;
    }

    // Statements run on the file of the shared folder by another program, with SQLite's own
    // settings (triggers and views on), as any account can.
    void asAnotherProgram(std::string_view name, const std::string& sql) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file(name).c_str(), &other), SQLITE_OK);
        char* error = nullptr;
        const int done = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(done, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(other);
    }

    // What a query finds in the file as it is without its log: a copy of it alone, opened anew.
    shared::SqlResult queryTheFileAlone(std::string_view name, std::string_view sql) {
        const auto aside = root_.path() / "file-alone";
        std::filesystem::remove_all(aside);
        std::filesystem::create_directories(aside);
        std::filesystem::copy_file(file(name), aside / name);
        auto copy = shared::Database::open(aside / name, shared::Database::Access::readWriteCreate);
        EXPECT_TRUE(copy.ok());
        return copy.value()->run(sql);
    }
    std::optional<shared::Settings> documentInTheFileAlone() {
        const auto value = queryTheFileAlone(shared::kAppDatabaseFile, "SELECT value FROM settings").scalar();
        const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
        const auto json = text ? shared::readStoredSettingsValue(*text) : std::nullopt;
        if (!json) return std::nullopt;
        auto settings = shared::decodeSettings(*json);
        if (!settings) return std::nullopt;
        return *settings;
    }

    void openAndCreateTables() {
        createAndOpenDatabases(context_);
        createTables(context_);
        ASSERT_TRUE(databases_.app.load());
    }

    testing::TempRoot root_;
    std::filesystem::path folder_ = root_.makeSharedFolder();
    platform::Paths paths_ = root_.paths();
    Databases databases_;
    CurrentSettings currentSettings_;
    RecordingAlerts alerts_;
    std::ostringstream console_;
    platform::FakeClock clock_{Date::fromSecondsSince1970(1772366400)};  // 1 March 2026, 13:00 in Berlin
    StorageContext context_{paths_, platform::realFileSystem(), databases_, currentSettings_, alerts_, console_,
                            clock_};
};

}  // namespace stillmoor::storage
