#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/session.h"
#include "platform/user_defaults.h"
#include "shared/settings.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/app_bundle.h"
#include "tests/support/poll.h"
#include "tests/support/property_list_files.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A suite file whose value under `key` is 600 KB of nested arrays.
std::string suiteNestedWithoutEnd(const std::string& key) {
    constexpr std::size_t kDepth = 300'000;
    return R"({"values":{")" + key + "\":" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}}";
}

// The agent under a locked block that holds a website and an application, with files and processes
// of the user set against it. Whatever they are, the agent goes on answering and enforcing.
class HostileFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installRoot(root.path()));
        shared::Settings settings;
        settings.settings.blockMode = "exit";
        // A browser without the extension is closed at its first check.
        settings.settings.extensionGracePeriod = "0";
        shared::Block focus = shared::makeDefaultBlock();
        focus.enabled = "true";
        focus.startTime = "2020,1,1,0,0";
        focus.lock = "randomText";
        focus.randomTextLength = "30";
        focus.web = {"blocked.example"};
        focus.apps = {"app:Blocked.app:com.example.blocked"};
        settings.blocks["Focus"] = focus;
        ASSERT_TRUE(storeSettings(root.path(), settings));
        blockedProgram = makeAppBundle(applications(), "Blocked", "com.example.blocked", "/bin/sleep", "Blocked");
    }

    fs::path applications() const { return root.paths().resolve("/Applications"); }
    fs::path preferences() const { return root.paths(platform::currentLoginName()).home() / "Library/Preferences"; }
    fs::path standardSuite() const { return preferences() / "com.stillmoorhq.blocker.json"; }
    fs::path sharedSuite() const { return preferences() / "group.stillmoorhq.blocker-shared-data.json"; }

    void startAgent() {
        agent = std::make_unique<ChildProcess>(blockerExecutable(), std::vector<std::string>{"-agent"}, environment(),
                                               root.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(pollUntil([&] { return agent->output().find(kRunningLine) != std::string::npos || !runs(*agent); }))
            << agent->output();
        ASSERT_TRUE(runs(*agent)) << agent->output();
    }

    static bool runs(ChildProcess& process) { return !process.waitForExit(0ms); }

    std::map<std::string, std::string> environment() const { return {{"STILLMOOR_ROOT", root.path().string()}}; }

    ProgramRun client(std::vector<std::string> arguments) {
        return runProgram(blockerExecutable(), arguments, environment(), root.path() / "client.log");
    }

    // The locked block still holds: the client hears it from the agent, and the blocked
    // application is ended once more.
    void expectEnforcing() {
        EXPECT_EQ(client({"-status", "Focus"}).output, "Enabled\n\n") << agent->output();
        ChildProcess blocked(blockedProgram, {"600"}, {}, root.path() / "blocked.log");
        ASSERT_TRUE(blocked.started());
        EXPECT_TRUE(blocked.waitForExit(kPatience)) << "the blocked application still runs\n" << agent->output();
        EXPECT_TRUE(runs(*agent)) << agent->output();
    }

    // A process that keeps running until the test ends, or until something ends it.
    std::unique_ptr<ChildProcess> startProgram(const fs::path& program, std::vector<std::string> arguments,
                                               const std::string& name) {
        auto process = std::make_unique<ChildProcess>(
            program, std::move(arguments), std::map<std::string, std::string>{}, root.path() / (name + ".log"));
        EXPECT_TRUE(process->started()) << name;
        return process;
    }

    TempRoot root;
    fs::path blockedProgram;
    std::unique_ptr<ChildProcess> agent;
};

// 600 KB of nested arrays in a defaults file ended the agent within a second, and again at every
// start, and the client with it.
TEST_F(HostileFilesTest, DefaultsNestedWithoutEndAreKeptAsideAndTheAgentGoesOn) {
    fs::create_directories(preferences());
    std::ofstream(sharedSuite()) << suiteNestedWithoutEnd("blockListInfo");
    startAgent();
    expectEnforcing();
    // Publishing for Safari has started afresh.
    EXPECT_TRUE(pollUntil([&] {
        auto shared = platform::openUserDefaults(root.paths(platform::currentLoginName()), platform::kAppGroupSuite);
        return shared && shared->string("blockListInfo");
    })) << agent->output();
    EXPECT_TRUE(fs::is_regular_file(preferences() / "group.stillmoorhq.blocker-shared-data.json.unreadable-1"));

    // The suite the client and the agent talk through, while the agent runs.
    std::ofstream(standardSuite(), std::ios::trunc) << suiteNestedWithoutEnd("commandArgs");
    expectEnforcing();
    EXPECT_TRUE(fs::is_regular_file(preferences() / "com.stillmoorhq.blocker.json.unreadable-1"));
}

// 100,000 nested arrays in an application's Info.plist or a browser's policy ended the agent at
// start-up: in the agent's own reading of an XML list, in the library's of a binary one.
TEST_F(HostileFilesTest, PropertyListsNestedWithoutEndAreUnreadableAndTheAgentGoesOn) {
    writeFile(applications() / "Deep.app/Contents/Info.plist", deepXmlPropertyList(100'000));
    writeFile(applications() / "Deeper.app/Contents/Info.plist", deepBinaryPropertyList(100'000));
    makeAppBundle(applications(), "Google Chrome", "com.google.Chrome", "/bin/sleep", "Google Chrome");
    writeFile(root.paths().resolve("/Library/Managed Preferences/com.google.Chrome.plist"),
              deepXmlPropertyList(100'000));
    // A running program of the bundle makes its list read at every tick.
    fs::create_directories(applications() / "Deep.app/Contents/MacOS");
    fs::copy_file("/bin/sleep", applications() / "Deep.app/Contents/MacOS/Deep");
    auto deep = startProgram(applications() / "Deep.app/Contents/MacOS/Deep", {"600"}, "deep");
    startAgent();
    expectEnforcing();
}

// A named pipe or a folder in place of a defaults file made the agent end at start-up with status 1;
// one put there while it ran was never replaced, and publishing stopped.
TEST_F(HostileFilesTest, ANamedPipeOrAFolderInPlaceOfADefaultsFileIsMovedAsideAndTheAgentGoesOn) {
    fs::create_directories(preferences());
    ASSERT_EQ(::mkfifo(standardSuite().c_str(), 0600), 0);
    fs::create_directory(sharedSuite());
    startAgent();
    expectEnforcing();
    EXPECT_TRUE(pollUntil([&] { return fs::is_regular_file(sharedSuite()); })) << agent->output();

    // Put in place in one step, as the agent writes the suite every second.
    auto plantPipe = [&](const fs::path& suite) {
        const auto pipe = root.path() / "pipe";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        fs::rename(pipe, suite);
    };
    plantPipe(sharedSuite());
    EXPECT_TRUE(pollUntil([&] { return fs::is_regular_file(sharedSuite()); })) << "publishing stopped";
    plantPipe(standardSuite());
    expectEnforcing();
}

// A link in place of the website statistics file held the settings back: the locked block was not
// enforced, every command answered that the settings could not be loaded, and every second the
// console said that the two other files could be opened again, while nothing named this one.
TEST_F(HostileFilesTest, ALinkInPlaceOfAStatisticsFileHoldsNothingBack) {
    const auto statistics = root.paths().sharedFolder() / "data-browser.db";
    for (auto suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(statistics) += suffix);
    const auto target = root.path() / "elsewhere.db";
    fs::create_symlink(target, statistics);

    startAgent();
    expectEnforcing();
    EXPECT_EQ(client({"-stop", "Focus"}).output,
              "Error: This block is locked and can't be stopped via command line.\n\n");
    const std::string told = agent->output();
    EXPECT_NE(told.find("Error creating database: data-browser.db: a symbolic link is in its place, and links are "
                        "not followed (unable to open database file). Its statistics are not written until it can "
                        "be opened, which is tried every second.\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("data-browser.db"), told.rfind("data-browser.db")) << "told once\n" << told;
    EXPECT_EQ(told.find("data-helper.db"), std::string::npos) << told;
    EXPECT_EQ(told.find("data-app.db"), std::string::npos) << told;
    EXPECT_EQ(told.find("could not be loaded"), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(target));

    // Gone: the file is made and opened within a second.
    fs::remove(statistics);
    EXPECT_TRUE(pollUntil([&] {
        return agent->output().find("data-browser.db can be opened now; it is open at " + statistics.string() + ".") !=
               std::string::npos;
    })) << agent->output();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(statistics)));
    expectEnforcing();
}

// A user who moved the shared folder to another disk and left a link in its place once had the
// agent open none of its files (a link anywhere on a file's path was refused): the locked block's
// application ran, and the relays sent their browsers no blocks.
TEST_F(HostileFilesTest, ASharedFolderReachedThroughALinkServesTheAgentAndTheRelays) {
    const auto folder = root.paths().resolve("/Library/Application Support/Stillmoor");
    const auto moved = root.path() / "other disk" / "Stillmoor";
    fs::create_directories(moved.parent_path());
    fs::rename(folder, moved);
    fs::create_symlink(moved, folder);

    startAgent();
    expectEnforcing();
    EXPECT_EQ(agent->output().find("Error"), std::string::npos) << agent->output();
    EXPECT_EQ(client({"-add-block", "Later"}).output, "\n");
    EXPECT_TRUE(storedSettings(root.path()).value_or(shared::Settings{}).blocks.contains("Later"));

    const auto relay =
        runProgram(STILLMOOR_BINARY_DIR "/relay/GeckoRelay", {}, environment(), root.path() / "relay.log");
    EXPECT_EQ(relay.status, 0) << relay.output;
    EXPECT_NE(relay.output.find(R"("blockList":["blocked.example"])"), std::string::npos) << relay.output;
}

// Random bytes moved over the settings file once failed every save for good: the changes were lost
// at the stop, and a browser opened since got no blocks from its relay.
TEST_F(HostileFilesTest, ASettingsFileReplacedByOneThatIsNoDatabaseIsMadeAgainWithTheSettingsInUse) {
    startAgent();
    const auto settingsFile = root.paths().sharedFolder() / "data-app.db";
    const auto made = root.path() / "random.bin";
    std::ofstream(made) << std::string(8192, '\x5a');
    fs::rename(made, settingsFile);
    ASSERT_TRUE(pollUntil([&] { return agent->output().find("data-app.db was made again at ") != std::string::npos; }))
        << agent->output();
    EXPECT_NE(agent->output().find("data-app.db is no database (file is not a database); it was moved aside to " +
                                   settingsFile.string() + ".not-a-database-"),
              std::string::npos)
        << agent->output();

    const auto relay =
        runProgram(STILLMOOR_BINARY_DIR "/relay/GeckoRelay", {}, environment(), root.path() / "relay.log");
    EXPECT_EQ(relay.status, 0) << relay.output;
    EXPECT_NE(relay.output.find(R"("blockList":["blocked.example"])"), std::string::npos) << relay.output;
    EXPECT_EQ(client({"-add-block", "Later"}).output, "\n");
    expectEnforcing();
    ASSERT_TRUE(agent->signal(SIGTERM));
    EXPECT_EQ(agent->waitForExit(kPatience), 0) << agent->output();
    EXPECT_EQ(agent->output().find("Error saving your settings"), std::string::npos) << agent->output();
    const auto stored = storedSettings(root.path());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blocks.contains("Later"));
    EXPECT_EQ(stored->blocks.at("Focus").lock, "randomText");
}

// A file in place of the folder of the user defaults ended the agent without saying why.
TEST_F(HostileFilesTest, AFileInPlaceOfThePreferencesFolderEndsTheAgentSayingWhy) {
    fs::create_directories(preferences().parent_path());
    std::ofstream(preferences()) << "in the way";
    auto ended = runProgram(blockerExecutable(), {"-agent"}, environment(), root.path() / "agent.log");
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.output.find("Error opening the user defaults in " +
                                root.paths(platform::currentLoginName()).home().string() + ": the folder " +
                                preferences().string() + " could not be made: Not a directory.\n"),
              std::string::npos)
        << ended.output;
}

// The client said only that the user defaults "could not be written", where the agent says why
// they cannot even be opened.
TEST_F(HostileFilesTest, AFileInPlaceOfThePreferencesFolderIsNamedByTheClient) {
    fs::create_directories(preferences().parent_path());
    std::ofstream(preferences()) << "in the way";
    EXPECT_EQ(client({"-status", "Focus"}).output,
              "Error: The command could not be handed to the agent: the user defaults could not be opened (the "
              "folder " +
                  preferences().string() + " could not be made: Not a directory).\n");
}

// Closing Firefox once ran "pkill -u <user> GeckoRelay", which ended every process of the user
// with that in its name, and another installation's relay, which runs the same program.
TEST_F(HostileFilesTest, ClosingABrowserEndsOnlyThisInstallationsRelay) {
    startAgent();
    const fs::path relayProgram = STILLMOOR_BINARY_DIR "/relay/GeckoRelay";
    const auto otherInstallation = root.path() / "other/Library/Application Support/Stillmoor/GeckoRelay";
    fs::create_directories(otherInstallation.parent_path());
    fs::create_symlink(relayProgram, otherInstallation);
    const auto copied = root.path() / "copy/GeckoRelay";
    fs::create_directories(copied.parent_path());
    fs::copy_file(relayProgram, copied);
    const auto helper = root.path() / "bin/MyGeckoRelayHelper";
    fs::create_directories(helper.parent_path());
    fs::copy_file("/bin/sleep", helper);

    // Each relay reads its browser's messages until the pipe closes; all of them use this root's files.
    std::vector<std::unique_ptr<ChildProcess>> relays;
    std::vector<int> writers;
    for (const auto& program : {root.paths().sharedFolder() / "GeckoRelay", otherInstallation, copied}) {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        writers.push_back(pipe[1]);
        const auto log = root.path() / ("relay" + std::to_string(relays.size()) + ".log");
        relays.push_back(std::make_unique<ChildProcess>(program, std::vector<std::string>{}, environment(), log,
                                                        fs::path(), ChildExtras{{{pipe[0], 0}}}));
        ::close(pipe[0]);
        ASSERT_TRUE(relays.back()->started());
    }
    auto decoy = startProgram(helper, {"600"}, "helper");
    const auto browser = makeAppBundle(applications(), "Firefox", "org.mozilla.firefox", "/bin/sleep", "firefox");
    auto firefox = startProgram(browser, {"600"}, "firefox");

    EXPECT_TRUE(firefox->waitForExit(kPatience)) << agent->output();
    EXPECT_TRUE(relays[0]->waitForExit(kPatience)) << "this installation's relay still runs";
    EXPECT_TRUE(runs(*relays[1])) << "another installation's relay was ended";
    EXPECT_TRUE(runs(*relays[2])) << "a copy of the relay was ended";
    EXPECT_TRUE(runs(*decoy)) << "a program named like the relay was ended";
    expectEnforcing();
    for (int writer : writers) ::close(writer);
}

// `tail -f` on a bundle's Info.plist, and code given to an interpreter beside a bundle's file,
// were ended as the bundle's application, each with a notice.
TEST_F(HostileFilesTest, OnlyTheScriptAKnownInterpreterRunsMakesAProcessTheBundles) {
    const auto info = applications() / "Blocked.app/Contents/Info.plist";
    auto tail = startProgram("/usr/bin/tail", {"-f", info.string()}, "tail");
    auto perl = startProgram("/usr/bin/perl", {"-e", "sleep 600", blockedProgram.string()}, "perl");
    // The bundle's own program, a script run by its interpreter, is still the application.
    std::ofstream(blockedProgram, std::ios::trunc) << "#!/usr/bin/perl\nsleep 600;\n";

    startAgent();
    expectEnforcing();
    EXPECT_TRUE(runs(*tail)) << agent->output();
    EXPECT_TRUE(runs(*perl)) << agent->output();
}

// Names planted beside the settings file with the agent stopped, each beginning as the new file of
// a cut move of it begins: the start removed them all, a user's file, an empty folder, two links
// (the agent's own files kept, their targets too) and a name whose 20-digit number the programs
// never write. Only regular files of the move's exact form, and SQLite's files beside one, go.
TEST_F(HostileFilesTest, TheStartRemovesNothingButWhatACutMoveOfTheSettingsFileLeft) {
    const auto folder = root.paths().sharedFolder();
    const std::string left = "data-app.db.new-2026-01-01-000000.3";
    const std::vector<std::string> leftovers{left, left + "-wal", left + "-shm", left + "-journal"};
    for (const auto& name : leftovers) std::ofstream(folder / name) << "left by a kill";
    const std::vector<std::string> files{"data-app.db.new-notes", "data-app.db.new-x.db", "data-app.db.new-",
                                         "data-app.db.new-2026-01-01-000000.12345678901234567890"};
    for (const auto& name : files) std::ofstream(folder / name) << "the user's";
    fs::create_directory(folder / "data-app.db.new-2026-01-01-000000.4");
    const auto target = root.path() / "notes.txt";
    std::ofstream(target) << "the target";
    fs::create_symlink(target, folder / "data-app.db.new-2026-01-01-000000.5");
    fs::create_symlink(folder / "data-helper.db", folder / "data-app.db.new-2026-01-01-000000.6");

    startAgent();
    expectEnforcing();
    ASSERT_TRUE(agent->signal(SIGTERM));
    EXPECT_TRUE(agent->waitForExit(kPatience)) << agent->output();

    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name))) << name;
    for (const auto& name : files) {
        std::ifstream in(folder / name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's") << name;
    }
    EXPECT_TRUE(fs::is_directory(folder / "data-app.db.new-2026-01-01-000000.4"));
    EXPECT_TRUE(fs::is_symlink(folder / "data-app.db.new-2026-01-01-000000.5"));
    EXPECT_TRUE(fs::is_symlink(folder / "data-app.db.new-2026-01-01-000000.6"));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_TRUE(fs::is_regular_file(folder / "data-helper.db"));
    EXPECT_EQ(agent->output().find("could not be removed"), std::string::npos) << agent->output();
}

}  // namespace
}  // namespace stillmoor::testing
