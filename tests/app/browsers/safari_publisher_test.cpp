/*
 * Tests publishSharedDefaults, which writes eight settings flags and the JSON of the running
 * blocks into the shared user defaults read by the Safari extension. It also tests
 * checkSafariExtensionState, which asks the platform for the extension's state.
 * SafariPublisherTest publishes into a fake defaults store that records each write in order, and
 * publicationState is kept across calls, so a failure is told only once. SafariPublisherSuiteTest
 * swaps in the real file-backed suite over a counting, failing file system and a fake monotonic
 * clock, so disk reads and writes can be counted. SafariStateQueryTest drives the query path
 * through the fake workspace and the fake Safari services.
 */
#include "app/browsers/safari_publisher.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/browsers/agent_browsers.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_file_system.h"
#include "shared/shared_defaults_keys.h"
#include "tests/support/fake_agent.h"
#include "tests/support/property_list_files.h"

namespace stillmoor::browsers {
namespace {

using Value = platform::UserDefaults::Value;
using Write = platform::FakeUserDefaults::Write;
namespace keys = shared::shared_defaults;

// Expected fake-store writes: the publisher writes these eight keys in this order, so `values`
// pairs with them by index and must hold at most eight entries.
std::vector<Write> publication(const std::vector<std::string>& values) {
    const std::string_view order[] = {
        keys::kPausedKey,        keys::kStatsEnabledKey, keys::kStatsEnabledIncognitoKey, keys::kStatsEnabledStrictKey,
        keys::kBlockEmbeddedKey, keys::kBlockCharityKey, keys::kBlockInactiveKey,         keys::kBlockListInfoKey};
    std::vector<Write> writes;
    for (std::size_t i = 0; i < values.size(); ++i) writes.push_back({std::string(order[i]), Value(values[i])});
    return writes;
}

class SafariPublisherTest : public ::testing::Test {
protected:
    // Publishes a new engine-outputs snapshot whose block infos are what the publisher serialises.
    void blocking(agent::BlockListInfo blocks) {
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->blockInfos = std::move(blocks);
        agent.state->outputs.publish(outputs);
    }
    std::vector<Write> writes() { return agent.sharedDefaults.writes(); }
    // Runs one publication against the fake agent's defaults store, carrying publicationState from
    // call to call.
    void publish() { publishSharedDefaults(stats::statsContext(*agent.state), agent.state->outputs, publicationState); }

    testing::FakeAgent agent;
    SafariPublication publicationState;
};

// A publication that could not be written was dropped every second without a word.
TEST_F(SafariPublisherTest, AFailedPublicationIsToldOnceAndSoIsTheFirstOneWrittenAfterIt) {
    agent.setSettings(shared::Settings{});
    // Only the block-list key is made to fail, yet the check below shows that no key is written.
    agent.sharedDefaults.setWritesOfKeyFail(keys::kBlockListInfoKey, true, "No space left on device");
    publish();
    // A second failing publication prints nothing more.
    publish();
    EXPECT_EQ(agent.console.str(),
              "Error publishing the blocks for the Safari extension: No space left on device. Publishing is tried "
              "again every second.\n");
    EXPECT_EQ(agent.sharedDefaults.string(keys::kPausedKey), std::nullopt) << "the keys are written together or not";

    agent.sharedDefaults.setWritesOfKeyFail(keys::kBlockListInfoKey, false);
    // Clears the console so only the lines after recovery are compared.
    agent.console.str("");
    publish();
    publish();
    // Two successful publications after the failure print the recovery line once.
    EXPECT_EQ(agent.console.str(), std::string(kSafariPublishedAgainLine) + "\n");
    EXPECT_EQ(agent.sharedDefaults.string(keys::kBlockListInfoKey), R"({"blocks":{}})");
}

TEST_F(SafariPublisherTest, WithoutSettingsEverythingIsOffAndNoRecords) {
    shared::BlockInfo work;
    work.blockList = {"example.com"};
    blocking({{"Work", work}});
    publish();
    // With no settings set, every flag, paused included, is "false", and the records are an empty
    // object rather than an empty blocks map, even with a block running.
    EXPECT_EQ(writes(), publication({"false", "false", "false", "false", "false", "false", "false", "{}"}));
}

TEST_F(SafariPublisherTest, SettingsAreCopiedAsStoredAndTheBlockingBlocksListed) {
    shared::Settings settings;
    settings.additional.paused = "2026,3,1,14,0";
    settings.settings.statsEnabled = "false";
    settings.settings.statsEnabledIncognito = "TRUE";
    settings.settings.statsStrict = "true";
    settings.settings.blockEmbedded = "true";
    settings.settings.blockCharity = "";
    settings.settings.blockInactive = "false";
    agent.setSettings(settings);
    shared::BlockInfo work;
    work.blockList = {"example.com/a"};
    work.titleList = {"Inbox"};
    blocking({{"Work", work}});
    publish();
    // The pause value publishes paused as "true", while the other six flags are copied verbatim,
    // so "TRUE" and "" pass through. The block's JSON fills unset fields with defaults and escapes
    // each slash as \/.
    EXPECT_EQ(writes(), publication({"true", "false", "TRUE", "true", "true", "", "false",
                                     R"({"blocks":{"Work":{"lock":"none","password":"","randomTextLength":"",)"
                                     R"("blockList":["example.com\/a"],"exceptionList":[],"allowanceList":[],)"
                                     R"("titleList":["Inbox"]}}})"}));
}

TEST_F(SafariPublisherTest, NoBlockGivesAnEmptyListAndAnUnwritableNameGivesNone) {
    agent.setSettings(shared::Settings{});
    blocking({});
    publish();
    EXPECT_EQ(agent.sharedDefaults.string(keys::kBlockListInfoKey), R"({"blocks":{}})");
    // Default settings publish paused "false" and statistics "true", with an empty blocks map.
    EXPECT_EQ(agent.sharedDefaults.string(keys::kPausedKey), "false");
    EXPECT_EQ(agent.sharedDefaults.string(keys::kStatsEnabledKey), "true");

    // A name that is not valid UTF-8 cannot go into the JSON, so the records fall back to "{}".
    blocking({{"Work\xff", shared::BlockInfo{}}});
    publish();
    EXPECT_EQ(agent.sharedDefaults.string(keys::kBlockListInfoKey), "{}");
    EXPECT_EQ(agent.sharedDefaults.string(keys::kStatsEnabledKey), "true") << "the flags are still written";
}

TEST_F(SafariPublisherTest, TheExtensionsCountsAreTakenFirstOnlyWhenItLeftSome) {
    agent.setSettings(shared::Settings{});
    for (auto key : {keys::kSafariBlockedKey, keys::kSafariStatsKey, keys::kSafariStatsStrictKey}) {
        // Empty count dictionaries mean the extension left nothing to take.
        EXPECT_TRUE(agent.sharedDefaults.set(key, Value::object()));
    }
    // A count key holding a string does not count as counts left either.
    EXPECT_TRUE(agent.sharedDefaults.set(keys::kSafariStatsStrictKey, "not a dictionary"));
    auto before = writes().size();
    publish();
    // Only the eight publication writes happen.
    EXPECT_EQ(writes().size(), before + 8) << "nothing to take";

    // One count in safariStats is enough for all three count keys to be taken.
    EXPECT_TRUE(agent.sharedDefaults.set(keys::kSafariStatsKey, Value{{"news.example", 4}}));
    // Counts taken while statistics are off are dropped, not put back.
    agent.state->currentSettings.update([](shared::Settings& settings) { settings.settings.statsEnabled = "false"; });
    before = writes().size();
    publish();
    auto all = writes();
    // Three writes resetting the count keys to empty objects come first, then the eight
    // publication keys: 3 + 8 = 11.
    ASSERT_EQ(all.size(), before + 11);
    std::vector<std::string> taken;
    for (std::size_t i = before; i < before + 3; ++i) {
        taken.push_back(all[i].key);
        EXPECT_EQ(all[i].value, Value::object());
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"safariBlocked", "safariStats", "safariStatsStrict"}));
    EXPECT_EQ(all[before + 3].key, "paused");
}

// Eight whole-file writes every second, equal values included, kept the disk busy for as long as a
// block ran.
class SafariPublisherSuiteTest : public SafariPublisherTest {
protected:
    // The real file system, counting the suite file's reads and writes, failing as the test says.
    class CountingFileSystem final : public platform::ForwardingFileSystem {
    public:
        using ForwardingFileSystem::ForwardingFileSystem;
        // Counts each read of the suite file, then reads it through the wrapped file system.
        platform::FileRead readBounded(const std::filesystem::path& path, std::uint64_t maxBytes) const override {
            ++reads;
            return ForwardingFileSystem::readBounded(path, maxBytes);
        }
        // The count is taken before forwarding, so replacements that the failing layer rejects are
        // counted too.
        platform::Done replaceAtomically(const std::filesystem::path& path, std::string_view contents,
                                         unsigned mode) override {
            ++writes;
            return ForwardingFileSystem::replaceAtomically(path, contents, mode);
        }
        // Mutable because readBounded is const.
        mutable int reads = 0;
        int writes = 0;
    };

    // Opens the shared suite as a real defaults file, read and written through the counting file
    // system and timed by the fake monotonic clock.
    void SetUp() override {
        suite = platform::openUserDefaults(agent.paths, platform::kAppGroupSuite, counting, monotonic);
        ASSERT_TRUE(suite);
    }

    // Publishes with the stats context unchanged, except that the suite replaces the agent's fake
    // defaults store.
    void publishToFile() {
        auto context = stats::statsContext(*agent.state);
        publishSharedDefaults({context.clock, context.paths, context.currentSettings, context.databases,
                               context.usageAccumulators, *suite, context.console},
                              agent.state->outputs, publicationState);
    }

    // Two seconds on: the next look that reads the file takes its version as settled, and later
    // changes of the file tell themselves by its version alone.
    void settle() { monotonic.advance(std::chrono::seconds(2)); }

    // Returns the counts since the last call and restarts them from zero.
    std::pair<int, int> readsAndWrites() {
        std::pair<int, int> counted{counting.reads, counting.writes};
        counting.reads = 0;
        counting.writes = 0;
        return counted;
    }

    // Declared before `counting`, which forwards to it. `suite` comes last, so it is destroyed
    // before the file system and clock it uses.
    platform::FailingFileSystem failing;
    CountingFileSystem counting{failing};
    platform::FakeMonotonicClock monotonic;
    std::unique_ptr<platform::UserDefaults> suite;
};

TEST_F(SafariPublisherSuiteTest, APublicationWritesWhatChangedInOneWriteAndAnUnchangedOneTouchesNothing) {
    agent.setSettings(shared::Settings{});
    shared::BlockInfo work;
    work.blockList = {"example.com"};
    blocking({{"Work", work}});
    publishToFile();
    // A first publication into an empty suite writes the file once, however many keys changed.
    EXPECT_EQ(readsAndWrites().second, 1);
    settle();
    publishToFile();
    EXPECT_EQ(readsAndWrites(), std::pair(1, 0)) << "the file written is read once more, to settle it";
    // Once the version has settled, unchanged publications neither read nor write the file.
    for (int second = 0; second < 3; ++second) publishToFile();
    EXPECT_EQ(readsAndWrites(), std::pair(0, 0));

    // Whatever makes the suite hold other than what is published is published over, however long
    // nothing changed before.
    auto other = platform::openUserDefaults(agent.paths, platform::kAppGroupSuite);
    // Rewrites the records through the other handle after applying `spoil` to their current text,
    // so only the bytes differ from what was published.
    auto spoilRecords = [&](const std::function<void(std::string&)>& spoil) {
        auto text = other->string(keys::kBlockListInfoKey);
        ASSERT_TRUE(text);
        spoil(*text);
        ASSERT_TRUE(other->set(keys::kBlockListInfoKey, *text));
    };
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"a flag",
         [&] { agent.state->currentSettings.update([](shared::Settings& s) { s.settings.blockEmbedded = "true"; }); }},
        {"a block started",
         [&] {
             blocking({{"Work", work}, {"Play", work}});
         }},
        {"the records written over by another program",
         [&] { ASSERT_TRUE(other->set(keys::kBlockListInfoKey, "{}")); }},
        // The publication keeps no text of its own to compare with the suite's: each byte is told.
        {"the records written over with one byte changed",
         [&] { spoilRecords([](std::string& text) { text[text.size() / 2] ^= 1; }); }},
        {"the records written over cut short", [&] { spoilRecords([](std::string& text) { text.pop_back(); }); }},
        {"the records written over with a byte more", [&] { spoilRecords([](std::string& text) { text += ' '; }); }},
        {"a flag written over by another program", [&] { ASSERT_TRUE(other->set(keys::kBlockEmbeddedKey, "false")); }},
        {"a block whose name cannot be written",
         [&] {
             blocking({{"Work\xff", work}});
         }},
        {"every block stopped", [&] { blocking({}); }},
    };
    // Each change costs exactly one write. After settling, two more publications write nothing, so
    // the rewritten file is not seen as changed again.
    for (const auto& [name, change] : changes) {
        change();
        publishToFile();
        EXPECT_EQ(readsAndWrites().second, 1) << name;
        settle();
        publishToFile();
        publishToFile();
        EXPECT_EQ(readsAndWrites().second, 0) << name;
    }
    // The last changes leave no block running, and the flag back at "true" over the other
    // program's "false".
    EXPECT_EQ(suite->string(keys::kBlockListInfoKey), R"({"blocks":{}})");
    EXPECT_EQ(suite->string(keys::kBlockEmbeddedKey), "true");
    // None of these publications reported an error.
    EXPECT_EQ(agent.console.str(), "");
}

TEST_F(SafariPublisherSuiteTest, AFailedWriteIsTriedAgainEverySecondAndToldOnce) {
    agent.setSettings(shared::Settings{});
    publishToFile();
    settle();
    // Discards the counts of the setup publication.
    readsAndWrites();
    agent.state->currentSettings.update([](shared::Settings& s) { s.settings.blockCharity = "true"; });
    // Every atomic replacement fails, whatever its path.
    failing.fail(platform::FileOperation::replaceAtomically, {}, "No space left on device");
    for (int second = 0; second < 3; ++second) publishToFile();
    // Each second's publication tries the write again: three attempts, but one message.
    EXPECT_EQ(readsAndWrites().second, 3);
    EXPECT_EQ(agent.console.str(),
              "Error publishing the blocks for the Safari extension: No space left on device. Publishing is tried "
              "again every second.\n");

    failing.clearFailures();
    publishToFile();
    publishToFile();
    // Two publications after recovery write once; the second finds nothing changed.
    EXPECT_EQ(readsAndWrites().second, 1);
    EXPECT_EQ(suite->string(keys::kBlockCharityKey), "true");
    // The line after the failure message is the recovery line.
    EXPECT_EQ(agent.console.str().substr(agent.console.str().find('\n') + 1),
              std::string(kSafariPublishedAgainLine) + "\n");
}

class SafariStateQueryTest : public ::testing::Test {
protected:
    void installSafari(const std::string& version) {
        // The bundle lives under the fake agent's resolved paths, and the workspace maps Safari's
        // bundle identifier to it.
        auto bundle = agent.paths.resolve("/Applications/Safari.app");
        testing::writeFile(bundle / "Contents" / "Info.plist",
                           testing::xmlPropertyList("<dict><key>CFBundleShortVersionString</key><string>" + version +
                                                    "</string></dict>"));
        agent.workspace.setApplicationPath("com.apple.Safari", bundle.string());
    }
    // Puts an application with Safari's bundle identifier in front; only its executable path
    // varies between calls.
    void frontmost(const std::string& executable) {
        platform::RunningApplication application;
        application.pid = 7;
        application.bundleIdentifier = "com.apple.Safari";
        application.executablePath = executable;
        agent.workspace.setFrontmostApplication(application);
    }
    std::size_t queries() { return agent.safari.stateQueries().size(); }
    std::int64_t enabled() { return browsers.safariExtensionEnabled(); }

    testing::FakeAgent agent;
    BrowserState browsers;
};

TEST_F(SafariStateQueryTest, OnlySafari16AndEarlierInFrontIsAsked) {
    frontmost("/Applications/Safari.app/Contents/MacOS/Safari");
    // Safari is in front but not installed, so no query goes out.
    checkSafariExtensionState(*agent.state, browsers);
    EXPECT_EQ(queries(), 0u) << "not installed";

    // "17.1" is too new and the other two do not parse, so none of them asks.
    for (const char* version : {"17.1", "x.1", ""}) {
        installSafari(version);
        checkSafariExtensionState(*agent.state, browsers);
        EXPECT_EQ(queries(), 0u) << version;
    }
    installSafari("16.6");
    frontmost("/Applications/Mail.app/Contents/MacOS/Mail");
    // Another application in front, or none, asks nothing even with 16.6 installed.
    checkSafariExtensionState(*agent.state, browsers);
    agent.workspace.setFrontmostApplication(std::nullopt);
    checkSafariExtensionState(*agent.state, browsers);
    EXPECT_EQ(queries(), 0u);

    // The executable path matches without regard to case, and each check sends its own query,
    // naming the extension's identifier.
    frontmost("/Applications/Safari.app/Contents/MacOS/SAFARI");
    checkSafariExtensionState(*agent.state, browsers);
    checkSafariExtensionState(*agent.state, browsers);
    EXPECT_EQ(agent.safari.stateQueries(),
              (std::vector<std::string>{"com.stillmoorhq.blocker-safari-ext", "com.stillmoorhq.blocker-safari-ext"}));
}

TEST_F(SafariStateQueryTest, TheAnswerSetsTheEnabledStateAndAnErrorClearsIt) {
    installSafari("15.0");
    frontmost("/Applications/Safari.app/Contents/MacOS/Safari");
    // Before any answer the flag is 1.
    EXPECT_EQ(enabled(), 1);
    checkSafariExtensionState(*agent.state, browsers);
    ASSERT_TRUE(agent.safari.answer(platform::SafariExtensionState{false}));
    EXPECT_EQ(enabled(), 0);
    checkSafariExtensionState(*agent.state, browsers);
    ASSERT_TRUE(agent.safari.answer(platform::SafariExtensionState{true}));
    EXPECT_EQ(enabled(), 1);
    checkSafariExtensionState(*agent.state, browsers);
    // An answer carrying an error clears the flag, although its state says enabled.
    ASSERT_TRUE(agent.safari.answer(platform::SafariExtensionState{true}, "no connection"));
    EXPECT_EQ(enabled(), 0);
}

}  // namespace
}  // namespace stillmoor::browsers
