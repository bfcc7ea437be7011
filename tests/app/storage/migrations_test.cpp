/*
 * Tests how the storage layer starts: it creates the database files, migrates older statistics
 * layouts into the current ones, alerts on failure, recovers from a crash partway through, and
 * imports legacy settings. An Installation ties a temporary shared folder to the Databases
 * handles, fake alerts, defaults and clock, and the StorageContext that every storage call takes.
 * Its start() opens the files, creates the tables and migrates them, in that order. Files are
 * seeded at older layouts through separate connections, and whole files are compared as text
 * through contents().
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "app/storage/database_files.h"
#include "app/storage/legacy_import.h"
#include "app/storage/migrations.h"
#include "app/storage/moved_databases.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "app/storage/statistics_check.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_user_defaults.h"
#include "platform/local_calendar.h"
#include "tests/support/temp_root.h"

namespace stillmoor::storage {
namespace {

using namespace std::string_literals;

// The alert a failed application-file migration must show, compared field by field with what
// FakeAlerts recorded.
const platform::Alert kAppAlert{
    "Application Settings Update Failed",
    "Unfortunately, something went wrong while updating your application statistics.",
    {"OK"},
};
const platform::Alert kBrowserAlert{
    "Browser Statistics Update Failed",
    "Unfortunately, something went wrong while updating your browser statistics.",
    {"OK"},
};

// Older layout: application statistics in "data-app.db", website statistics without users.
constexpr std::string_view kOlderAppStats =
    "CREATE TABLE stats (date REAL NOT NULL, file TEXT NOT NULL, seconds REAL NOT NULL, PRIMARY KEY (date, file))";
// Lacks the `user` column that the current browser table has. After migration the column exists
// with default 'Unknown', as the fresh-installation test checks.
constexpr std::string_view kOlderBrowserStats =
    "CREATE TABLE stats (date REAL NOT NULL, domain TEXT NOT NULL, seconds REAL NOT NULL, PRIMARY KEY (date, domain))";

std::string text(const shared::SqlValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return "'" + *s + "'";
    if (const auto* d = std::get_if<double>(&value)) return std::to_string(*d);
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    return "NULL";
}

// Unwraps with value(), so use it only for statements that are expected to succeed.
std::vector<shared::SqlRow> rows(shared::Database& database, const std::string& sql) {
    return database.run(sql).value();
}

// Every table of a file with its rows and the file's version, to compare whole files.
std::string contents(shared::Database& database) {
    std::ostringstream out;
    for (const auto& table :
         database.run("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name").value()) {
        const auto& name = std::get<std::string>(table[0]);
        out << std::get<std::string>(table[1]) << "\n";
        const bool oneColumn = rows(database, "SELECT * FROM pragma_table_info('" + name + "')").size() == 1;
        for (const auto& row :
             database.run("SELECT * FROM \"" + name + "\" ORDER BY 1" + (oneColumn ? "" : ", 2")).value()) {
            for (const auto& value : row) out << " " << text(value);
            out << "\n";
        }
    }
    // -1 stands for a version that could not be read, so that case is never equal to a real
    // version.
    out << "version " << database.userVersion().value_or(-1);
    return out.str();
}

std::vector<std::string> tableNames(shared::Database& database) {
    std::vector<std::string> names;
    for (const auto& row : database.run("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").value()) {
        names.push_back(std::get<std::string>(row[0]));
    }
    return names;
}

// One installation under `root`: its shared folder and the agent's storage state over it.
class Installation {
public:
    // The folder must exist before any file in it can be opened or created.
    explicit Installation(std::filesystem::path root) : paths_(std::move(root), "tester") {
        std::filesystem::create_directories(paths_.sharedFolder());
    }

    // A connection of its own, as the older program or another process would hold.
    std::shared_ptr<shared::Database> open(std::string_view name) {
        // readWriteCreate creates the file if it is missing, so seeding an older layout needs no
        // earlier step.
        auto opened = shared::Database::open(paths_.sharedFolder() / name, shared::Database::Access::readWriteCreate);
        EXPECT_TRUE(opened.ok()) << opened.reason();
        return opened ? std::move(opened).value() : nullptr;
    }
    // Each statement runs on its own new connection, which is released when the statement ends, as
    // another process's write would be.
    void sql(std::string_view name, std::string_view statement) {
        const auto result = open(name)->run(statement);
        ASSERT_TRUE(result.ok()) << statement << ": " << result.reason().message;
    }

    // The files are opened before tables are created, because createTables works on the
    // connections that createAndOpenDatabases stored.
    void openAndCreateTables() {
        createAndOpenDatabases(context);
        createTables(context);
    }
    // The storage steps of a start of the agent.
    void start() {
        openAndCreateTables();
        migrateDatabases(context, defaults, clock);
    }

    void close() {
        // Drops this installation's hold on all three connections, so that the next
        // openAndCreateTables opens fresh ones.
        for (auto* handle : {&databases.app, &databases.helper, &databases.browser}) handle->store(nullptr);
    }

    shared::Database& app() { return *databases.app.load(); }
    shared::Database& helper() { return *databases.helper.load(); }
    shared::Database& browser() { return *databases.browser.load(); }

    // Members are built in declaration order, and `context` takes references to the members above
    // it, so it must stay declared last.
    platform::Paths paths_;
    Databases databases;
    CurrentSettings currentSettings;
    platform::FakeAlerts alerts;
    std::ostringstream console;
    platform::FakeUserDefaults defaults;
    platform::FakeClock clock{*platform::local_calendar::date(2024, 3, 10, 15, 30)};
    StorageContext context{paths_, platform::realFileSystem(), databases, currentSettings, alerts, console, clock};
};

class MigrationsTest : public ::testing::Test {
protected:
    // Declared before `installation_`, so the temporary path exists when the installation is built
    // and outlives it when both are destroyed.
    testing::TempRoot root_;
    Installation installation_{root_.path()};

    // Seeds the application file with the older stats table, an extra table "current" and two
    // rows, and the browser file with two rows that have no user.
    void makeOlderFiles() {
        installation_.sql(shared::kAppDatabaseFile, kOlderAppStats);
        installation_.sql(shared::kAppDatabaseFile, "CREATE TABLE current (anything)");
        installation_.sql(shared::kAppDatabaseFile,
                          "INSERT INTO stats VALUES (60, 'com.example.mail', 5), (120, '/apps/tool', 10)");
        installation_.sql(shared::kBrowserDatabaseFile, kOlderBrowserStats);
        installation_.sql(shared::kBrowserDatabaseFile,
                          "INSERT INTO stats VALUES (60, 'news.example', 2), (60, 'video.example', 4)");
    }
};

TEST_F(MigrationsTest, AFreshInstallationGetsTheCurrentLayoutAndTheDefaultSettings) {
    installation_.start();

    // The application file keeps only settings; its statistics now belong in the helper file.
    EXPECT_EQ(tableNames(installation_.app()), std::vector<std::string>{"settings"});
    EXPECT_EQ(installation_.app().userVersion(), kSchemaVersion);
    EXPECT_EQ(tableNames(installation_.browser()),
              (std::vector<std::string>{"stats", "statsBlocked", "statsStrict", "statsTitle", "statsTitleStrict"}));
    EXPECT_EQ(rows(installation_.browser(), "SELECT sql FROM sqlite_master WHERE name = 'stats'"),
              std::vector<shared::SqlRow>{{R"(CREATE TABLE "stats" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, )"
                                           R"("seconds" REAL NOT NULL, "user" TEXT NOT NULL DEFAULT ('Unknown'), )"
                                           R"(PRIMARY KEY ("date", "domain")))"s}});
    EXPECT_EQ(installation_.browser().userVersion(), kSchemaVersion);
    // A fresh start stores exactly the reset document as the settings row.
    EXPECT_EQ(selectSettingsRow(installation_.app()).scalar(), shared::SqlValue(std::string(resetSettingsDocument())));
    EXPECT_TRUE(installation_.alerts.shown().empty());
}

TEST_F(MigrationsTest, OlderFilesReachTheCurrentLayoutWithTheirRowsUnderAnUnknownUser) {
    makeOlderFiles();

    installation_.start();

    auto& app = installation_.app();
    auto& helper = installation_.helper();
    auto& browser = installation_.browser();
    EXPECT_TRUE(installation_.alerts.shown().empty());
    EXPECT_EQ(tableNames(app), std::vector<std::string>{"settings"});
    EXPECT_EQ(app.userVersion(), kSchemaVersion);
    // Both older rows moved to the helper file's statsApp, each under the user 'Unknown'.
    EXPECT_EQ(rows(helper, "SELECT date, file, seconds, user FROM statsApp ORDER BY date"),
              (std::vector<shared::SqlRow>{{60.0, "com.example.mail"s, 5.0, "Unknown"s},
                                           {120.0, "/apps/tool"s, 10.0, "Unknown"s}}));
    EXPECT_EQ(rows(browser, "SELECT date, domain, seconds, user FROM stats ORDER BY domain"),
              (std::vector<shared::SqlRow>{{60.0, "news.example"s, 2.0, "Unknown"s},
                                           {60.0, "video.example"s, 4.0, "Unknown"s}}));
    EXPECT_EQ(tableNames(browser),
              (std::vector<std::string>{"stats", "statsBlocked", "statsStrict", "statsTitle", "statsTitleStrict"}));
    EXPECT_EQ(browser.userVersion(), kSchemaVersion);
    // database_list lists only "main", so any file the migration attached was detached again.
    EXPECT_EQ(rows(app, "PRAGMA database_list").size(), 1u);  // nothing left attached

    // A later start, and even the two migrations forced to run again, change nothing more.
    const std::string before = contents(app) + contents(helper) + contents(browser);
    installation_.start();
    migrateAppDatabase(installation_.context, 0);
    migrateBrowserDatabase(installation_.context, 0);
    EXPECT_EQ(contents(installation_.app()) + contents(installation_.helper()) + contents(installation_.browser()),
              before);
    EXPECT_TRUE(installation_.alerts.shown().empty());
}

TEST_F(MigrationsTest, AQuoteInTheFolderNameIsPartOfThePathNotOfTheStatement) {
    // The folder name holds both a single and a double quote. The migration still succeeds, so the
    // path never breaks the SQL that uses it.
    Installation quoted(root_.path() / "it's \"here\"");
    quoted.sql(shared::kAppDatabaseFile, kOlderAppStats);
    quoted.sql(shared::kAppDatabaseFile, "INSERT INTO stats VALUES (60, 'com.example.mail', 5)");

    quoted.start();

    EXPECT_TRUE(quoted.alerts.shown().empty());
    EXPECT_EQ(quoted.app().userVersion(), kSchemaVersion);
    EXPECT_EQ(rows(quoted.helper(), "SELECT file, user FROM statsApp"),
              (std::vector<shared::SqlRow>{{"com.example.mail"s, "Unknown"s}}));
}

TEST_F(MigrationsTest, AFailedApplicationMigrationAlertsLeavesItsFileAsItWasAndSucceedsAtALaterStart) {
    makeOlderFiles();
    installation_.openAndCreateTables();
    // Taken after the tables exist but before the migration, so any later difference is the
    // migration's doing.
    const std::string before = contents(installation_.app());
    // With statsApp gone, copying rows into the helper file fails, and the application migration
    // must fail as a whole.
    ASSERT_TRUE(installation_.helper().run("DROP TABLE statsApp").ok());  // the copy has nowhere to go

    migrateDatabases(installation_.context, installation_.defaults, installation_.clock);

    auto& app = installation_.app();
    EXPECT_EQ(installation_.alerts.shown(), std::vector<platform::Alert>{kAppAlert});
    EXPECT_EQ(rows(app, "PRAGMA database_list").size(), 1u);  // detached after the failure
    // The settings steps and the browser migration still ran; nothing else of the file changed.
    EXPECT_EQ(selectSettingsRow(app).scalar(), shared::SqlValue(std::string(resetSettingsDocument())));
    // The settings row was written by the start's settings steps, not by the migration. Deleting
    // it lets the file compare equal to its state before.
    ASSERT_TRUE(app.run("DELETE FROM settings").ok());
    EXPECT_EQ(contents(app), before);
    EXPECT_EQ(installation_.browser().userVersion(), kSchemaVersion);

    // openAndCreateTables recreates the helper's table, so the migration now succeeds. The alert
    // count staying at 1 shows no second alert.
    installation_.start();

    EXPECT_EQ(installation_.alerts.shown().size(), 1u);
    EXPECT_EQ(installation_.app().userVersion(), kSchemaVersion);
    EXPECT_EQ(rows(installation_.helper(), "SELECT file, user FROM statsApp ORDER BY date"),
              (std::vector<shared::SqlRow>{{"com.example.mail"s, "Unknown"s}, {"/apps/tool"s, "Unknown"s}}));
}

// The process ends after any one statement of the application file's migration, as in a crash:
// the file is then at the older layout and version or at the current ones, and the next start
// finishes the work without losing or doubling a row.
TEST_F(MigrationsTest, ACrashAnywhereInTheApplicationMigrationLeavesTheFileAtOneVersionOrTheNext) {
    // Exit codes the child uses to say whether the observer cut it short or the migration ran to
    // its end.
    constexpr int kCrashed = 3;
    constexpr int kCompleted = 4;
    std::set<std::int32_t> versionsSeen;
    bool completed = false;
    // Each round lets one more statement run before the child exits. The loop stops at the first
    // round where the migration finished before reaching that count, with 49 rounds at most.
    for (int crashAfter = 1; !completed && crashAfter < 50; ++crashAfter) {
        Installation installation(root_.path() / std::to_string(crashAfter));
        installation.sql(shared::kAppDatabaseFile, kOlderAppStats);
        installation.sql(shared::kAppDatabaseFile, "CREATE TABLE current (anything)");
        installation.sql(shared::kAppDatabaseFile,
                         "INSERT INTO stats VALUES (60, 'com.example.mail', 5), (120, '/apps/tool', 10)");
        installation.openAndCreateTables();
        const std::string older = contents(installation.app());
        installation.close();  // no connection crosses into the child

        // The migration runs in a child process, so that std::_Exit can end it mid-way without
        // running destructors or closing files properly.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            installation.openAndCreateTables();
            int statements = 0;
            installation.app().setStatementObserver([&](std::string_view) {
                // Counts every statement on the application connection and exits right after the
                // crashAfter-th one.
                if (++statements == crashAfter) std::_Exit(kCrashed);
            });
            migrateAppDatabase(installation.context, 0);
            std::_Exit(kCompleted);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // kCompleted means the migration ran fewer statements than crashAfter.
        completed = WEXITSTATUS(status) == kCompleted;

        installation.openAndCreateTables();
        auto& app = installation.app();
        const auto version = app.userVersion();
        ASSERT_TRUE(version) << crashAfter;
        versionsSeen.insert(*version);
        // Version 0 must mean the file is wholly unchanged, and any other version must be the
        // current layout. No half-migrated state may be visible.
        if (*version == 0) {
            EXPECT_EQ(contents(app), older) << crashAfter;
        } else {
            EXPECT_EQ(*version, kSchemaVersion) << crashAfter;
            EXPECT_EQ(tableNames(app), std::vector<std::string>{"settings"}) << crashAfter;
        }
        migrateDatabases(installation.context, installation.defaults, installation.clock);
        // A log the crash left beside the helper file, which no connection holds, is read with it
        // in the background before the file is opened.
        checkStatisticsFiles(installation.context);
        reopenMovedDatabases(installation.context);
        EXPECT_EQ(installation.app().userVersion(), kSchemaVersion) << crashAfter;
        EXPECT_EQ(rows(installation.helper(), "SELECT date, file, seconds, user FROM statsApp ORDER BY date"),
                  (std::vector<shared::SqlRow>{{60.0, "com.example.mail"s, 5.0, "Unknown"s},
                                               {120.0, "/apps/tool"s, 10.0, "Unknown"s}}))
            << crashAfter;
        EXPECT_TRUE(installation.alerts.shown().empty()) << crashAfter;
    }
    EXPECT_TRUE(completed);
    // Exactly two versions were ever seen, so no in-between version is written along the way.
    EXPECT_EQ(versionsSeen, (std::set<std::int32_t>{0, kSchemaVersion}));
}

TEST_F(MigrationsTest, ARowAlreadyInTheHelperFileKeepsItsValuesAndTheOthersAreCopied) {
    makeOlderFiles();
    installation_.openAndCreateTables();
    // Inserts a row with the same date and file as an older row, but different seconds and user,
    // before the migration copies into the helper file.
    ASSERT_TRUE(installation_.helper().run("INSERT INTO statsApp VALUES (60, 'com.example.mail', 45, 'ada')").ok());

    migrateDatabases(installation_.context, installation_.defaults, installation_.clock);

    EXPECT_TRUE(installation_.alerts.shown().empty());
    EXPECT_EQ(installation_.app().userVersion(), kSchemaVersion);
    // The existing row keeps 45 seconds and the user 'ada', while the other older row is copied
    // under 'Unknown'.
    EXPECT_EQ(rows(installation_.helper(), "SELECT file, seconds, user FROM statsApp ORDER BY date"),
              (std::vector<shared::SqlRow>{{"com.example.mail"s, 45.0, "ada"s}, {"/apps/tool"s, 10.0, "Unknown"s}}));
}

TEST_F(MigrationsTest, AFailedBrowserMigrationAlertsAndKeepsItsVersion) {
    // A view named stats in the browser file makes the browser migration fail.
    installation_.sql(shared::kBrowserDatabaseFile, "CREATE VIEW stats AS SELECT 1 AS date");

    installation_.start();

    EXPECT_EQ(installation_.alerts.shown(), std::vector<platform::Alert>{kBrowserAlert});
    // The browser file stays at version 0, so a later start tries again. The application file
    // migrates regardless.
    EXPECT_EQ(installation_.browser().userVersion(), 0);
    EXPECT_EQ(installation_.app().userVersion(), kSchemaVersion);
}

// An application file at version 2 is not migrated, yet the clearSettings flag is consumed on each
// of two starts.
TEST_F(MigrationsTest, AnApplicationFileAtAnotherOldVersionIsLeftButItsSettingsStepsRunAtEveryStart) {
    installation_.sql(shared::kAppDatabaseFile, kOlderAppStats);
    ASSERT_TRUE(installation_.open(shared::kAppDatabaseFile)->setUserVersion(2));

    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(installation_.defaults.set("clearSettings", "true"));
        installation_.start();
        EXPECT_FALSE(installation_.defaults.value("clearSettings")) << start;
    }

    EXPECT_EQ(installation_.app().userVersion(), 2);
    EXPECT_EQ(tableNames(installation_.app()), (std::vector<std::string>{"settings", "stats"}));
    // The older stats table still has its three columns, with no user column added.
    EXPECT_EQ(rows(installation_.app(), "PRAGMA table_info(stats)").size(), 3u);
    EXPECT_TRUE(installation_.alerts.shown().empty());
}

TEST_F(MigrationsTest, WithoutTheHelperConnectionTheBrowserFileStillReachesTheCurrentVersion) {
    createAndOpenDatabases(installation_.context);
    // Clears the helper handle after the files open but before the tables are created, so no
    // helper table is ever made through it.
    installation_.databases.helper.store(nullptr);
    createTables(installation_.context);

    migrateDatabases(installation_.context, installation_.defaults, installation_.clock);

    EXPECT_EQ(installation_.browser().userVersion(), kSchemaVersion);
    // Opened anew from disk: the helper file holds no tables.
    EXPECT_TRUE(tableNames(*installation_.open(shared::kHelperDatabaseFile)).empty());
    // A new application file has no older statistics that would need the helper file.
    EXPECT_EQ(installation_.app().userVersion(), kSchemaVersion);
    EXPECT_TRUE(installation_.alerts.shown().empty());
}

// The legacy settings text stored under the legacy key. After a successful import, the tests
// expect a block "Work" listing only a.example and a block "Frostlock" to be present.
const std::string kLegacyWorkText =
    "Work@@@a.example@@@x@@@null@@@@@unread@@@@@null@@@@@a@@@@b@@@@c@@@@d@@@@e@@@@f@@@@1"
    "@@@@@true@@@@p1@@@@p2@@@@true@@@@false@@@@true";

// The reset's defaults, changed and then saved as the agent saves: in the scrambled form.
std::string savedDefaults(const std::function<void(shared::Settings&)>& change) {
    auto settings = shared::decodeSettings(resetSettingsDocument()).value();
    change(settings);
    return shared::encodeStoredSettings(*shared::encodeSettings(settings), 42);
}

// A write of the imported settings refused (a trigger of the connection here; a full disk or a lock at that moment
// alike) leaves the legacy keys, and the import with its conversion is tried again at the next
// start while the row holds nothing saved since; what the user saved is never replaced.
TEST_F(MigrationsTest, ALegacyImportWhoseWriteFailedIsTriedAgainAtALaterStartUnlessSettingsWereSavedSince) {
    // A document that differs from the defaults, written in the stored form, so it counts as
    // settings the user saved.
    shared::Settings saved;
    saved.blocks["Mine"] = shared::makeDefaultBlock();
    const std::string savedValue = shared::encodeStoredSettings(*shared::encodeSettings(saved), 42);
    struct Case {
        const char* what;
        std::optional<std::string> rowBetween;
        bool imported;
    };
    const Case cases[] = {
        {"nothing written since", std::nullopt, true},
        {"the defaults of a reset, untouched", std::string(resetSettingsDocument()), true},
        // At its first start the agent saves the defaults with the update flag and the local users.
        {"the defaults as the agent saved them", savedDefaults([](shared::Settings& s) {
             s.additional.updateAvailable = "true";
             s.additional.users = {"tester", "guest"};
         }),
         true},
        {"settings saved since", savedValue, false},
        {"an option saved since", savedDefaults([](shared::Settings& s) { s.settings.show24hour = "true"; }), false},
        {"a website added since",
         savedDefaults([](shared::Settings& s) { s.blocks.at("Distractions").web.push_back("news.example"); }), false},
    };
    // Each case gets its own folder, so files and defaults never carry over between cases.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        Installation installation(root_.path() / std::to_string(i));
        ASSERT_TRUE(installation.defaults.set(kLegacySettingsKey, kLegacyWorkText));
        installation.openAndCreateTables();
        // A TEMP trigger belongs to this connection alone. It makes every insert into the settings
        // table fail, as a full disk would.
        ASSERT_TRUE(
            installation.app()
                .run(
                    "CREATE TEMP TRIGGER refused BEFORE INSERT ON main.settings BEGIN SELECT RAISE(ABORT, 'full'); END")
                .ok());
        migrateDatabases(installation.context, installation.defaults, installation.clock);
        // The schema migration itself succeeded. Only the settings write failed, and the legacy
        // key was kept because of it.
        ASSERT_EQ(installation.app().userVersion(), kSchemaVersion) << c.what;
        ASSERT_EQ(installation.defaults.string(kLegacySettingsKey), kLegacyWorkText) << c.what;
        ASSERT_FALSE(selectSettingsRow(installation.app()).scalar()) << c.what;
        ASSERT_TRUE(installation.app().run("DROP TRIGGER refused").ok());
        // Stands for what could be written to the row between the two starts.
        if (c.rowBetween) {
            ASSERT_TRUE(writeSettingsRow(installation.app(), *c.rowBetween));
        }
        installation.close();
        // Clears the console so that the checks below see only the second start's messages.
        installation.console.str("");

        installation.start();

        const auto row = selectSettingsRow(installation.app()).scalar();
        ASSERT_TRUE(row) << c.what;
        const auto& text = std::get<std::string>(*row);
        // Rows holding nothing, the plain reset defaults, or the defaults as the agent saves them
        // still allow the import. Any other saved document blocks it, and the legacy key is kept.
        if (c.imported) {
            const auto document = shared::decodeSettings(*shared::readStoredSettingsValue(text));
            ASSERT_TRUE(document) << c.what << ": " << text;
            EXPECT_EQ(document->blocks.at("Work").web, std::vector<std::string>{"a.example"}) << c.what;
            EXPECT_TRUE(document->blocks.contains("Frostlock")) << c.what;
            EXPECT_FALSE(installation.defaults.value(kLegacySettingsKey)) << c.what;
            EXPECT_EQ(installation.console.str(), "") << c.what;
        } else {
            EXPECT_EQ(text, *c.rowBetween) << c.what;
            EXPECT_EQ(installation.defaults.string(kLegacySettingsKey), kLegacyWorkText) << c.what;
            EXPECT_EQ(installation.console.str(),
                      "The settings of the earlier version were not imported, as your settings were saved since; "
                      "they stay in the user defaults.\n")
                << c.what;
        }
    }
}

// The import written but its conversion refused (a trigger of the connection on the current document here; a full
// disk alike): the version-3 row stays and is converted at the next start, whether the legacy keys
// are still there or an earlier program already removed them.
TEST_F(MigrationsTest, AConversionThatCouldNotBeStoredIsMadeAtTheNextStart) {
    // Runs once with the legacy key still present at the next start and once with it removed, and
    // both must end converted.
    for (const bool keysLeft : {true, false}) {
        const char* what = keysLeft ? "keys left" : "keys removed";
        Installation installation(root_.path() / what);
        ASSERT_TRUE(installation.defaults.set(kLegacySettingsKey, kLegacyWorkText));
        installation.openAndCreateTables();
        // Refuses only values that contain the text "blocks". The version-3 row still gets in, as
        // the check of `left` shows.
        ASSERT_TRUE(
            installation.app()
                .run("CREATE TEMP TRIGGER refused BEFORE INSERT ON main.settings WHEN instr(NEW.value, '\"blocks\"') "
                     "BEGIN SELECT RAISE(ABORT, 'full'); END")
                .ok());

        migrateDatabases(installation.context, installation.defaults, installation.clock);

        const auto left = selectSettingsRow(installation.app()).scalar();
        ASSERT_TRUE(left) << what;
        // The row left behind is a version-3 document, and the legacy key is still present.
        EXPECT_TRUE(decodeSettingsV3(std::get<std::string>(*left))) << what;
        EXPECT_EQ(installation.defaults.string(kLegacySettingsKey), kLegacyWorkText) << what;
        EXPECT_NE(installation.console.str().find("Error converting the settings of the earlier version"),
                  std::string::npos)
            << installation.console.str();
        ASSERT_TRUE(installation.app().run("DROP TRIGGER refused").ok());
        if (!keysLeft) {
            ASSERT_TRUE(installation.defaults.remove(kLegacySettingsKey));
        }
        installation.close();

        installation.start();

        const auto row = selectSettingsRow(installation.app()).scalar();
        ASSERT_TRUE(row) << what;
        const auto document = shared::decodeSettings(std::get<std::string>(*row));
        ASSERT_TRUE(document) << what << ": " << std::get<std::string>(*row);
        EXPECT_EQ(document->blocks.at("Work").web, std::vector<std::string>{"a.example"}) << what;
        EXPECT_FALSE(installation.defaults.value(kLegacySettingsKey)) << what;
    }
}

// The same start loads what it could not store: the converted document is in use at once, never
// reset, and stored by the first tick after the file takes it again.
TEST_F(MigrationsTest, AConversionThatCouldNotBeStoredIsUsedAndStoredOnceTheFileTakesIt) {
    Installation& installation = installation_;
    ASSERT_TRUE(installation.defaults.set(kLegacySettingsKey, kLegacyWorkText));
    installation.openAndCreateTables();
    // Refuses only values that lack the text "lists". The version-3 row gets in and the converted
    // document does not.
    ASSERT_TRUE(
        installation.app()
            .run("CREATE TEMP TRIGGER refused BEFORE INSERT ON main.settings WHEN instr(NEW.value, '\"lists\"') = 0 "
                 "BEGIN SELECT RAISE(ABORT, 'full'); END")
            .ok());

    migrateDatabases(installation.context, installation.defaults, installation.clock);
    // Loads the settings into memory after the failed conversion. The converted document is used
    // at once, not the reset defaults.
    loadSettings(installation.context);

    const auto inUse = installation.currentSettings.copy();
    ASSERT_TRUE(inUse);
    EXPECT_EQ(inUse->blocks.at("Work").web, std::vector<std::string>{"a.example"});
    // Records that the document in use has not yet been stored, which is what lets a later tick
    // retry the write.
    EXPECT_TRUE(installation.currentSettings.saveFailedSinceStored());
    EXPECT_EQ(installation.console.str().find(kSettingsResetMessage), std::string::npos) << installation.console.str();
    EXPECT_EQ(installation.console.str().find("unreadable"), std::string::npos) << installation.console.str();
    const auto left = selectSettingsRow(installation.app()).scalar();
    ASSERT_TRUE(left);
    EXPECT_TRUE(decodeSettingsV3(std::get<std::string>(*left)));

    ASSERT_TRUE(installation.app().run("DROP TRIGGER refused").ok());
    // With the trigger gone, one tick writes the in-use document to the row and clears the
    // failed-save flag.
    tendDatabases(installation.context);

    const auto row = selectSettingsRow(installation.app()).scalar();
    ASSERT_TRUE(row);
    const auto stored = shared::readStoredSettingsValue(std::get<std::string>(*row));
    ASSERT_TRUE(stored);
    // The stored document equals the one already in use, so nothing changed between loading it and
    // storing it.
    EXPECT_EQ(shared::decodeSettings(*stored).value(), *inUse);
    EXPECT_FALSE(installation.currentSettings.saveFailedSinceStored());
}

}  // namespace
}  // namespace stillmoor::storage
