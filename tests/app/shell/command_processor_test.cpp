/*
 * Tests the command-line entry point runCommand against a FakeShell, checking each command's exact
 * reply text and the settings it leaves behind. CommandTest opens real databases, loads the
 * fixture of website and device blocks and counts window refreshes; its run helper sends the
 * arguments and drains queued dispatch work before the test reads anything. Refusal tables check
 * that each refused command leaves the settings equal to a snapshot taken before it. Other tests
 * walk case tables read from test support (names, used names, lock cases) so the command line
 * meets the same rules. The clock stays at kNowStamp unless a test advances or sets it.
 */
#include "app/shell/command_processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <tuple>

#include "app/engine/lock_guard.h"
#include "app/shell/command_relay.h"
#include "app/storage/settings_store.h"
#include "shared/block_text_names.h"
#include "tests/support/fake_shell.h"
#include "tests/support/lock_cases.h"
#include "tests/support/name_cases.h"
#include "tests/support/poll.h"

namespace stillmoor::shell {
namespace {

// 1 March 2026, 13:00 in Berlin (FakeShell's clock).
constexpr std::string_view kNowStamp = "2026,3,1,13,0";

// Overrides only the two text fields a case turns on: enabled is "true" or "false", and lock is
// "none", a kind such as "password" or "restart", or an end stamp in the kNowStamp form.
shared::Block block(std::string enabled, std::string lock = "none") {
    shared::Block b = shared::makeDefaultBlock();
    b.enabled = std::move(enabled);
    b.lock = std::move(lock);
    return b;
}

// Builds a device block, marked by its single apps entry "frostlock:lock"; timer uses the same
// "year,month,day,hour,minute" stamp as a time lock.
shared::Block deviceBlockWith(std::string type, std::string enabled, std::string lock, std::string timer) {
    shared::Block b = block(std::move(enabled), std::move(lock));
    b.type = std::move(type);
    b.timer = std::move(timer);
    b.apps = {"frostlock:lock"};
    return b;
}

// Device blocks are stored under keys prefixed "Frostlock,", and commands reach them by the part
// after the comma (Night, Always, Guarded) as well as by the full key. Timed is locked until
// 14:00, one hour past kNowStamp. Configured is a stopped, scheduled block with a restart lock,
// used to tell "-lock 0" from "-lock -1".
shared::Settings fixtureSettings() {
    shared::Settings settings;
    settings.blocks["Work"] = block("false");
    // Gives Work the same exception a new block starts with, so adding it again must be refused as
    // a duplicate.
    settings.blocks["Work"].exceptions = {"file://*.*"};
    settings.blocks["Running"] = block("true");
    settings.blocks["Locked"] = block("true", "password");
    settings.blocks["Locked"].password = "pw";
    settings.blocks["Timed"] = block("true", "2026,3,1,14,0");  // an hour from now
    settings.blocks["Restart"] = block("true", "restart");
    settings.blocks["Configured"] = block("false", "restart");
    settings.blocks["Configured"].type = "scheduled";
    settings.blocks["Frostlock,Night"] = deviceBlockWith("scheduled", "false", "none", "");
    // A running continuous device block whose timer ends at 14:00: its stop is refused, and "-lock
    // 30" (ending 13:30) is refused as not longer than the current end.
    settings.blocks["Frostlock,Always"] = deviceBlockWith("continuous", "true", "none", "2026,3,1,14,0");
    // A running scheduled device block behind a password: a new password or random text is refused
    // as already started, and a time lock as a lock already set.
    settings.blocks["Frostlock,Guarded"] = deviceBlockWith("scheduled", "true", "password", "");
    return settings;
}

class CommandTest : public ::testing::Test {
protected:
    CommandTest() {
        // Changes are stored for real: a command answers an error when they cannot be.
        agent.openDatabases();
        agent.setSettings(fixtureSettings());
        // Every settings refresh the window would do bumps the counter, so tests can assert that
        // refusals cause none and each stop causes one.
        agent.state->agent.window.refreshSettings = [this] { ++refreshes; };
    }

    // The arguments as a client relays them: its program path first.
    std::string run(std::vector<std::string> arguments) {
        // runCommand skips element zero. Tests that call it directly pass "" in that slot.
        arguments.insert(arguments.begin(), "/Applications/Stillmoor Blocker.app/Contents/MacOS/Stillmoor Blocker");
        auto reply = runCommand(*agent.state, arguments);
        // Without draining, work the command queued would not have run yet, and the settings or
        // refresh count read next would be stale.
        agent.dispatch.drainAll();
        return reply;
    }
    // copy() is empty when no settings are loaded, as the test without settings shows.
    // Dereferencing it unchecked assumes the fixture has loaded them.
    shared::Settings settings() const { return *agent.state->agent.currentSettings.copy(); }
    // Edits the settings in force directly, passing none of a command's checks, to stage a case.
    void changeSettings(const std::function<void(shared::Settings&)>& change) {
        agent.state->agent.currentSettings.update(change);
    }

    testing::FakeShell agent;
    int refreshes = 0;
};

// kHint answers an unknown or misspelled option and a missing operand. kInvalidName answers a name
// no block has.
const std::string kHint(kHelpHintReply);
const std::string kInvalidName(kInvalidBlockNameReply);
const std::string kLockInvalid = "Error: Lock parameters are invalid.\n";
const std::string kLockAlreadySet = "Error: A lock is already set for this block.\n";
const std::string kDeviceLockNeedsSchedule =
    "Error: This block can't be started with this lock: only a device block on a schedule takes a password or "
    "random text.\n";
const std::string kReservedName =
    "Error: Invalid block name. The name \u201cFrostlock\u201d and names beginning \u201cFrostlock,\u201d are kept "
    "for device blocks.\n";

// One refused command and the single line it must answer.
struct Refusal {
    std::vector<std::string> arguments;
    std::string reply;
};

TEST_F(CommandTest, RefusedCommandsAnswerOneErrorLineAndChangeNothing) {
    // Option and block names are case-sensitive ("-Status", "work"). A device block counts under
    // its short name, so "-add-block Night" is refused as a used name. "-add" refuses "Night" as
    // unknown and the prefixed key as a device block.
    const Refusal cases[] = {
        {{}, kHint},
        {{"-Status", "Work"}, kHint},
        {{"-nonsense"}, kHint},
        {{"-status"}, kHint},
        {{"-status", "Nope"}, kInvalidName},
        {{"-status", "work"}, kInvalidName},
        {{"-start"}, kHint},
        {{"-start", "Nope"}, kInvalidName},
        {{"-start", "Running"}, "Error: This block is already started.\n"},
        {{"-start", "Work", "-as"}, kLockInvalid},
        {{"-start", "Work", "-lock", "15m"}, kLockInvalid},
        {{"-start", "Work", "-lock", "1.5"}, kLockInvalid},
        {{"-start", "Work", "-lock", ""}, kLockInvalid},
        {{"-start", "Work", "-lock", "99999999999999999999"}, kLockInvalid},
        // An end the calendar cannot hold is refused rather than started with a wrong end.
        {{"-start", "Work", "-lock", "9000000000000000000"}, kLockInvalid},
        {{"-start", "Work", "-lock", "5", "more"}, kLockInvalid},
        {{"-start", "Work", "-unknown", "5"}, kLockInvalid},
        {{"-start", "Timed", "-lock", "30"}, "Error: Lock duration must be longer than currently set.\n"},
        {{"-start", "Timed", "-lock", "60"}, "Error: Lock duration must be longer than currently set.\n"},
        {{"-start", "Locked", "-lock", "30"}, kLockAlreadySet},
        {{"-start", "Work", "-random-text", "abc"}, kLockInvalid},
        {{"-start", "Work", "-random-text", "0"},
         "Error: The new random text length needs to be a number between 1 and 5000.\n"},
        {{"-start", "Work", "-random-text", "5001"},
         "Error: The new random text length needs to be a number between 1 and 5000.\n"},
        {{"-start", "Work", "-random-text", "99999999999999999999"},
         "Error: The new random text length needs to be a number between 1 and 5000.\n"},
        {{"-start", "Locked", "-random-text", "10"}, kLockAlreadySet},
        {{"-start", "Work", "-password", "it's"}, "Error: Your password can not contain \\, ', or \".\n"},
        {{"-start", "Work", "-password", "a\\b"}, "Error: Your password can not contain \\, ', or \".\n"},
        {{"-start", "Locked", "-password", "new"}, kLockAlreadySet},
        // Nothing would open such a lock but an empty password.
        {{"-start", "Work", "-password", ""}, "Error: \u201cWork\u201d can't be locked with an empty password.\n"},
        {{"-start", "Always"}, "Error: This block is already started or can't be started without a lock.\n"},
        {{"-start", "Always", "-as-is"}, "Error: This block is already started or can't be started without a lock.\n"},
        {{"-start", "Always", "-lock", "30"}, "Error: Lock duration must be longer than currently set.\n"},
        {{"-start", "Guarded", "-password", "x"},
         "Error: This block is already started or can't be locked with this lock.\n"},
        {{"-start", "Guarded", "-random-text", "10"},
         "Error: This block is already started or can't be locked with this lock.\n"},
        {{"-start", "Guarded", "-lock", "30"}, kLockAlreadySet},
        // Only a device block on a schedule takes these locks; any other would not start by them.
        {{"-start", "Always", "-password", "x"}, kDeviceLockNeedsSchedule},
        {{"-start", "Always", "-random-text", "10"}, kDeviceLockNeedsSchedule},
        {{"-stop", "Work"}, "Error: Block is not enabled.\n"},
        {{"-stop", "Night"}, "Error: Block is not enabled.\n"},
        {{"-stop", "Always"}, "Error: This block is locked and can't be stopped via command line.\n"},
        {{"-stop", "Restart"}, "Error: This block is locked and can't be stopped via command line.\n"},
        {{"-stop", "Locked"}, "Error: Invalid number of parameters to unlock password lock.\n"},
        {{"-stop", "Locked", "-pass", "pw"}, "Error: Invalid lock parameter.\n"},
        {{"-stop", "Locked", "-password", "PW"}, "Error: Invalid password provided.\n"},
        {{"-toggle"}, kHint},
        {{"-toggle", "Nope"}, kInvalidName},
        {{"-toggle", "Locked", "-password", "pw"}, "Error: Invalid number of parameters to unlock password lock.\n"},
        {{"-add-block"}, kHint},
        {{"-add-block", "Work"}, "Error: Invalid block name. This block name is already used.\n"},
        {{"-add-block", "Night"}, "Error: Invalid block name. This block name is already used.\n"},
        {{"-add-block", "Frostlock"}, kReservedName},
        // A website block under a device block's name would be taken for a device block.
        {{"-add-block", "Frostlock,Evening"}, kReservedName},
        {{"-add-block", "Frostlock,"}, kReservedName},
        {{"-add-device-block", "Night"}, "Error: Invalid block name. This block name is already used.\n"},
        {{"-add-device-block", "Work", "-shut-down"}, "Error: Invalid block name. This block name is already used.\n"},
        {{"-add", "Work", "-web"}, kHint},
        {{"-add", "Frostlock,Night", "-web", "a.com"},
         "Error: Invalid block name. Can not add websites to a device block.\n"},
        {{"-add", "Frostlock", "-web", "a.com"},
         "Error: Invalid block name. Can not add websites to a device block.\n"},
        {{"-add", "Night", "-web", "a.com"}, kInvalidName},
        {{"-add", "Work", "-Web", "a.com"}, "Error: Invalid block tab.\n"},
        {{"-add", "Work", "-web", "https://"}, "Error: This website is invalid or was already added.\n"},
        {{"-add", "Locked", "-exception", "a.com"}, "Error: This block is locked and exceptions can't be added.\n"},
        {{"-add", "Work", "-exception", "file://*.*"}, "Error: This exception is invalid or was already added.\n"},
        // Safari's matcher cannot read a rule that ends in a backslash.
        {{"-add", "Work", "-web", "https://example.com\\"}, "Error: This website is invalid or was already added.\n"},
        {{"-add", "Work", "-exception", "example.com\\"}, "Error: This exception is invalid or was already added.\n"},
        {{"-start-delay-break"}, kHint},
        {{"-start-delay-break", "Night"}, kInvalidName},
        {{"-stop-delay-break", "Nope"}, kInvalidName},
        {{"-start-random-text-unblock", "Nope"}, kInvalidName},
        {{"-stop-random-text-break", "Nope"}, kInvalidName},
        {{"-pause"}, kHint},
        {{"-pause", "user"}, kHint},
    };
    // The trace prints the argument list, so a failure names the case that broke.
    for (const auto& refusal : cases) {
        SCOPED_TRACE(::testing::PrintToString(refusal.arguments));
        // The snapshot is retaken before each case, so any partial change a refused command makes
        // shows up as an inequality.
        auto before = settings();
        EXPECT_EQ(run(refusal.arguments), refusal.reply);
        EXPECT_EQ(settings(), before);
    }
    // Checked once after the whole table: no refused command may trigger a refresh.
    EXPECT_EQ(refreshes, 0);
}

// The command line takes the names for new blocks that the settings page takes: one table holds
// both to the rule.
TEST_F(CommandTest, ANewBlockTakesOnlyANameThatShowsAndIsNoDeviceBlocks) {
    // Keys match the fault labels in the name-case table. A case with no fault expects an empty
    // reply, which means success.
    const std::map<std::string, std::string> replies = {
        {"blank", "Error: Invalid block name. Block names can't be blank.\n"},
        {"control", "Error: Invalid block name. Block names can't contain control characters.\n"},
        {"reserved", kReservedName},
        {"prefix", "Error: Invalid block name. A device block's name can't begin \u201cFrostlock,\u201d.\n"},
    };
    const auto cases = testing::readNameCases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each name is tried twice: as a website block under the name itself, and as a device
        // block stored under "Frostlock," plus the name. c.block and c.device hold the fault
        // expected for each kind.
        for (const auto& [option, fault, key] : {std::tuple{"-add-block", c.block, c.name},
                                                 std::tuple{"-add-device-block", c.device, "Frostlock," + c.name}}) {
            // Emptied before every attempt so a name added by the previous pass cannot make this
            // one "already used".
            agent.setSettings({});
            EXPECT_EQ(run({option, c.name}), fault ? replies.at(*fault) : "") << option;
            // The key is stored exactly when the name had no fault, so a refusal adds nothing.
            EXPECT_EQ(settings().blocks.contains(key), !fault) << option;
        }
    }
}

// The command line refuses a name another block goes by, a device block by its name after the
// prefix, for either kind of new block: case by case of the table the page and its save are held to.
TEST_F(CommandTest, ANewBlockTakesNoNameAnotherBlockGoesBy) {
    const auto cases = testing::readUsedNameCases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The name passes the name rules on its own. Any refusal here can only come from a clash
        // with the staged blocks.
        ASSERT_EQ(c.device ? shared::newDeviceBlockNameProblem(c.name) : shared::newBlockNameProblem(c.name),
                  shared::NameProblem::none);
        shared::Settings document;
        // Only the blocks the case lists exist, all stopped, so the clash is the only thing under
        // test.
        for (const auto& name : c.blocks) document.blocks[name] = block("false");
        agent.setSettings(document);
        EXPECT_EQ(run({c.device ? "-add-device-block" : "-add-block", c.name}),
                  c.used ? "Error: Invalid block name. This block name is already used.\n" : "");
        // A success adds exactly one block; a clash adds none.
        EXPECT_EQ(settings().blocks.size(), document.blocks.size() + (c.used ? 0 : 1));
        // After a clash the key is present only if the case had already staged it; otherwise a new
        // block must have appeared under it.
        EXPECT_EQ(settings().blocks.contains(c.key()), !c.used || document.blocks.contains(c.key()));
    }
}

// passwordStrict is a comma-separated list of protected areas, or "true" for all. With a settings
// password set, each command in a protected area gets the status or the editing reply instead of
// running.
TEST_F(CommandTest, PasswordProtectionRefusesTheProtectedAreasFirst) {
    struct Case {
        std::string password;
        std::string passwordStrict;
        std::vector<std::string> arguments;
        std::string reply;
    };
    // The two protection replies tell reading (list, status) from changing (add, start, stop,
    // toggle), as the cases pair them.
    const std::string status = std::string(kStatusProtectedReply);
    const std::string editing = std::string(kEditingProtectedReply);
    const Case cases[] = {
        {"secret", "overview,newwebs", {"-list-blocks"}, status},
        {"secret", "overview,newwebs", {"-status", "Work"}, status},
        {"secret", "overview,newwebs", {"-add", "Work", "-web", "a.com"}, editing},
        {"secret", "overview,newwebs", {"-add-block", "New"}, editing},
        {"secret", "overview,newwebs", {"-add-device-block", "New"}, editing},
        {"secret", "overview,newwebs", {"-stop", "Running"}, editing},
        {"secret", "newblocks", {"-start", "Work"}, editing},
        // Checked before the operands: no hint for a missing name.
        {"secret", "true", {"-status"}, status},
        {"secret", "true", {"-start"}, editing},
        {"secret", "true", {"-toggle", "Running"}, editing},
        // The words between the commas are not trimmed.
        {"secret", "overview ,newwebs ", {"-list-blocks"}, ""},
        {"secret", "overview ,newwebs ", {"-status", "Work"}, "Disabled\n"},
        // Without a settings password nothing is protected.
        {"", "true", {"-status", "Running"}, "Enabled\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passwordStrict + " " + ::testing::PrintToString(c.arguments));
        // Both fields are rewritten in every pass, so a case never inherits protection from the
        // one before.
        changeSettings([&](shared::Settings& s) {
            s.settings.password = c.password;
            s.settings.passwordStrict = c.passwordStrict;
        });
        auto before = settings();
        auto reply = run(c.arguments);
        // An empty expected reply stands for "ran without an error line". The exact output depends
        // on the fixture and is not pinned.
        if (c.reply.empty()) {
            EXPECT_EQ(reply.rfind("Error: ", 0), std::string::npos) << reply;
        } else {
            EXPECT_EQ(reply, c.reply);
        }
        // Protected commands and allowed reads alike must leave the settings untouched.
        EXPECT_EQ(settings(), before);
    }
}

TEST_F(CommandTest, StatusAnswersForWebsiteAndDeviceBlocks) {
    // A stopped block answers "Disabled", a running one "Enabled".
    EXPECT_EQ(run({"-status", "Running"}), "Enabled\n");
    EXPECT_EQ(run({"-status", "Work"}), "Disabled\n");
    // Night is found by the text after the "Frostlock," prefix, and the full key Frostlock,Always
    // works as well.
    EXPECT_EQ(run({"-status", "Night"}), "Disabled\n");
    EXPECT_EQ(run({"-status", "Frostlock,Always"}), "Enabled\n");
}

TEST_F(CommandTest, ListBlocksShowsBothSectionsWithDeviceNamesWithoutPrefix) {
    changeSettings([](shared::Settings& s) { s.blocks.clear(); });
    // With no blocks, both highlighted section headings still print, separated by a blank line.
    EXPECT_EQ(run({"-list-blocks"}), "\033[1;32mWebsite & App Blocks\033[0m\n\n\033[1;32mDevice Blocks\033[0m\n");
    changeSettings([](shared::Settings& s) {
        s.blocks["Work"] = block("false");
        s.blocks["Frostlock"] = deviceBlockWith("scheduled", "false", "none", "");
        s.blocks["Frostlock,Night"] = deviceBlockWith("scheduled", "false", "none", "");
    });
    // An extra operand is ignored. The bare key "Frostlock" lists as "Frostlock", and
    // "Frostlock,Night" lists as "Night".
    EXPECT_EQ(run({"-list-blocks", "ignored"}),
              "\033[1;32mWebsite & App Blocks\033[0m\nWork\n\n\033[1;32mDevice Blocks\033[0m\nFrostlock\nNight\n");
}

// Names come from the settings page too; the terminal shows them rather than obeying them.
TEST_F(CommandTest, ListBlocksShowsControlCharactersOfANameEscaped) {
    changeSettings([](shared::Settings& s) {
        s.blocks.clear();
        s.blocks["Red\033[31m\ttab\x7f"] = block("false");
        s.blocks["Frostlock,Night\r\n\xc2\x9b"] = deviceBlockWith("scheduled", "false", "none", "");
    });
    EXPECT_EQ(run({"-list-blocks"}),
              "\033[1;32mWebsite & App Blocks\033[0m\nRed\\x1b[31m\\ttab\\x7f\n\n"
              "\033[1;32mDevice Blocks\033[0m\nNight\\r\\n\\u009b\n");
}

TEST_F(CommandTest, HelpListsEveryOptionWhateverFollows) {
    // The trailing operand is ignored; the reply is the whole help text.
    auto help = run({"-help", "extra"});
    EXPECT_EQ(help, helpText());
    EXPECT_EQ(help.rfind("Stillmoor Blocker [Version 4.9]\n", 0), 0u);
    std::size_t entries = 0;
    // Counts the highlight escape, which opens each option heading. The text holds it 19 times.
    for (auto at = help.find("\033[1;32m"); at != std::string::npos; at = help.find("\033[1;32m", at + 1)) ++entries;
    EXPECT_EQ(entries, 19u);
    EXPECT_NE(help.find("\n\nStillmoor Blocker ...\n\n\033[1;32m  -start \"Block Name\"\033[0m\n  Starts the specified "
                        "block with no lock."),
              std::string::npos);
    EXPECT_TRUE(
        help.ends_with("\033[1;32m  -stop-random-text-break \"Block Name\"\033[0m\n  Stops a random text "
                       "break (if started) for the specified block.\n\n"));
}

// What only reads is answered from the settings in force while another thread holds the block
// mutex, as a page's save does through its store and the engine through its run.
TEST_F(CommandTest, CommandsThatOnlyReadAreAnsweredWhileTheBlockMutexIsHeld) {
    // Element zero is "" because runCommand is called directly. The list-blocks reply is captured
    // through run before the mutex is taken, so it cannot be held up itself.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"", "-status", "Running"}, "Enabled\n"},
        {{"", "-list-blocks"}, run({"-list-blocks"})},
        {{"", "-help"}, helpText()},
        {{"", "-unknown", "Work"}, kHint},
        {{""}, kHint},
    };
    std::promise<void> held, release;
    // The holder waits at most kPatience for release, so a command that wrongly blocks on the
    // mutex fails the test instead of hanging it.
    auto holder = std::async(std::launch::async, [&] {
        platform::MutexLock lock(agent.state->agent.blockMutex);
        held.set_value();
        release.get_future().wait_for(testing::kPatience);
    });
    // No command starts until the mutex is certainly held.
    held.get_future().wait();
    std::vector<std::future<std::string>> answers;
    for (const auto& [arguments, reply] : cases) {
        // Only commands that commandOnlyReads accepts may take the path that skips the mutex.
        EXPECT_TRUE(commandOnlyReads(arguments)) << arguments.back();
        answers.push_back(std::async(std::launch::async,
                                     [this, &arguments = arguments] { return runCommand(*agent.state, arguments); }));
    }
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    std::vector<bool> answeredWhileHeld;
    // Readiness is recorded before release. A command that waited on the mutex would miss the
    // shared deadline and show false.
    for (auto& answer : answers) answeredWhileHeld.push_back(answer.wait_until(deadline) == std::future_status::ready);
    // Released and joined only after every readiness check, so the answers' values are read with
    // the holder gone.
    release.set_value();
    holder.get();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(answeredWhileHeld[i]) << cases[i].first.back();
        EXPECT_EQ(answers[i].get(), cases[i].second) << cases[i].first.back();
    }
    // Toggle changes a block, so it is not read-only.
    EXPECT_FALSE(commandOnlyReads({"", "-toggle", "Work"}));
    EXPECT_FALSE(commandOnlyReads({"", "-open-blocker"}));
}

TEST_F(CommandTest, StartHandsTheCheckedRequestToTheBlockOperations) {
    struct Case {
        std::vector<std::string> arguments;
        std::string block;
        std::function<void(const shared::Block&)> check;
    };
    // Builds a check that the block runs with the given lock text and nothing else.
    auto on = [](std::string lock) {
        return [lock](const shared::Block& b) {
            EXPECT_EQ(b.enabled, "true");
            EXPECT_EQ(b.lock, lock);
        };
    };
    // Minutes count from 13:00: "+15" gives 13:15 and "30" gives 13:30. Timed already ends at
    // 14:00, so "90" (14:30) is longer and accepted, while its "30" and "60" were refused. On the
    // device block Always, minutes move the timer instead of the lock.
    const Case cases[] = {
        {{"-start", "Work"}, "Work", on("none")},
        {{"-toggle", "Work"}, "Work", on("none")},
        {{"-start", "Work", "-as-is"}, "Work", on("none")},
        {{"-start", "Work", "-lock", "+15"}, "Work", on("2026,3,1,13,15")},
        {{"-start", "Running", "-lock", "30"}, "Running", on("2026,3,1,13,30")},
        {{"-start", "Timed", "-lock", "90"}, "Timed", on("2026,3,1,14,30")},
        // 0 and -1 minutes are the start without a lock and the start as configured.
        {{"-start", "Configured", "-lock", "0"},
         "Configured",
         [](const shared::Block& b) {
             EXPECT_EQ(b.enabled, "true");
             EXPECT_EQ(b.lock, "none");
             // "-lock 0" on a scheduled block starts it unlocked and also turns its type to
             // continuous.
             EXPECT_EQ(b.type, "continuous");
         }},
        {{"-start", "Configured", "-lock", "-1"},
         "Configured",
         [](const shared::Block& b) {
             EXPECT_EQ(b.enabled, "true");
             // "-lock -1" keeps what the block already had: its restart lock and scheduled type.
             EXPECT_EQ(b.lock, "restart");
             EXPECT_EQ(b.type, "scheduled");
         }},
        {{"-start", "Work", "-random-text", "5000"},
         "Work",
         [](const shared::Block& b) {
             EXPECT_EQ(b.lock, "randomText");
             // 5000 is the largest length taken (5001 is refused), stored as text.
             EXPECT_EQ(b.randomTextLength, "5000");
         }},
        {{"-start", "Running", "-password", "with space"},
         "Running",
         [](const shared::Block& b) {
             EXPECT_EQ(b.lock, "password");
             // Spaces are allowed; only backslash, single and double quotes are refused in a
             // password.
             EXPECT_EQ(b.password, "with space");
         }},
        {{"-start", "Night"}, "Frostlock,Night", [](const shared::Block& b) { EXPECT_EQ(b.enabled, "true"); }},
        {{"-start", "Frostlock,Night", "-as-is"},
         "Frostlock,Night",
         [](const shared::Block& b) { EXPECT_EQ(b.enabled, "true"); }},
        {{"-start", "Always", "-lock", "90"},
         "Frostlock,Always",
         [](const shared::Block& b) { EXPECT_EQ(b.timer, "2026,3,1,14,30"); }},
        {{"-start", "Night", "-password", "pw"},
         "Frostlock,Night",
         [](const shared::Block& b) {
             EXPECT_EQ(b.lock, "password");
             // A scheduled device block takes a password lock and stays scheduled, unlike Always,
             // whose type refuses one.
             EXPECT_EQ(b.type, "scheduled");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Each case starts from a fresh fixture, so an earlier start cannot leave its block
        // already running.
        agent.setSettings(fixtureSettings());
        // Success answers nothing.
        EXPECT_EQ(run(c.arguments), "");
        auto after = settings();
        c.check(after.blocks.at(c.block));
    }
}

TEST_F(CommandTest, StopSwitchesTheBlockOffAndStampsTheMinute) {
    changeSettings([](shared::Settings& s) {
        // Autostart text is "time," plus a stamp and a final flag. 12:00 on the same day has
        // passed by 13:00.
        s.blocks["Running"].autostart = "time,2026,3,1,12,0,false";  // its time has come
        s.blocks["Locked"].autostart = "time,2026,3,2,12,0,false";   // still ahead
    });
    // A running unlocked block stops whatever password is given.
    EXPECT_EQ(run({"-stop", "Running", "-password", "ignored"}), "");
    EXPECT_EQ(run({"-stop", "Locked", "-password", "pw"}), "");
    auto after = settings();
    EXPECT_EQ(after.blocks["Running"].enabled, "false");
    // The stop records the current minute as the block's startTime.
    EXPECT_EQ(after.blocks["Running"].startTime, kNowStamp);
    // A dated autostart whose time has passed is cleared by the stop, while Locked's, still ahead,
    // is kept.
    EXPECT_EQ(after.blocks["Running"].autostart, "none");
    EXPECT_EQ(after.blocks["Locked"].enabled, "false");
    // Stopping with the right password switches the block off but leaves its lock kind in place.
    EXPECT_EQ(after.blocks["Locked"].lock, "password");
    EXPECT_EQ(after.blocks["Locked"].autostart, "time,2026,3,2,12,0,false");
    // One refresh per stop.
    EXPECT_EQ(refreshes, 2);
}

// The command line stops each running block of the lock table exactly where the lock guard takes
// the stop with nothing opened, as the settings page's Stop is taken: a lock text that reads as no
// lock, or a device block's `timer` that reads as no period, holds nothing on either path. A device
// block's period that has passed is the one stop the table says the command line refuses all the
// same.
TEST_F(CommandTest, EachRunningBlockOfTheLockTableStopsExactlyWhereTheGuardTakesItsStop) {
    // Each case supplies a block, its name and an instant. Only running blocks are tried, since
    // only they can be stopped.
    const auto table = testing::readLockCases();
    ASSERT_FALSE(table.cases.empty());
    int running = 0;
    for (const auto& c : table.cases) {
        SCOPED_TRACE(c.what + ", at " + c.now);
        const auto now = testing::lockCaseInstant(c.now);
        const auto block = testing::lockCaseBlock(c);
        // A case that cannot be turned into an instant or a block fails at once instead of testing
        // nothing.
        ASSERT_TRUE(now && block);
        if (block->enabled != "true") continue;
        ++running;
        shared::Settings before;
        before.blocks[c.name] = *block;
        shared::Settings after = before;
        after.blocks[c.name].enabled = "false";
        // The guard is asked about the same change a stop makes, enabled "false", under the
        // operation authority. An accepted change comes back as a document.
        const bool taken =
            engine::lockGuard(before, after, *now, engine::ChangeAuthority::operation).document.has_value();
        // c.stops is set only where the table expects the command line to differ from the guard.
        // Otherwise the command must agree with it.
        const bool stops = c.stops.value_or(taken);
        // The command sees the same instant the guard judged.
        agent.clock.set(*now);
        agent.setSettings(before);
        const auto reply = run({"-stop", c.name});
        EXPECT_EQ(reply.empty(), stops) << reply;
        // A refused stop must leave the block running.
        EXPECT_EQ(settings().blocks.at(c.name).enabled, stops ? "false" : "true");
    }
    // Guards against a table that is cut short or mostly stopped blocks, which would let the loop
    // pass with little checked.
    EXPECT_GT(running, 40);
}

// A block's password can't be guessed at speed: after a few wrong tries, every try waits, unread,
// until the wait has passed; a new command does not start the count again.
TEST_F(CommandTest, AfterAFewWrongPasswordsEachTryWaitsUnreadUntilItsTimeHasCome) {
    // Five wrong tries each answer the plain refusal.
    const std::string invalid = "Error: Invalid password provided.\n";
    for (int wrong = 0; wrong < 5; ++wrong) EXPECT_EQ(run({"-stop", "Locked", "-password", "guess"}), invalid);
    // The sixth try waits 10 seconds even with the right password. The password is not checked
    // while the wait lasts.
    EXPECT_EQ(run({"-stop", "Locked", "-password", "pw"}),
              "Error: Too many wrong passwords. Try again in 10 seconds.\n");
    agent.clock.advance(9);
    // Nine seconds later one remains: the refused try did not restart the count.
    EXPECT_EQ(run({"-stop", "Locked", "-password", "pw"}), "Error: Too many wrong passwords. Try again in 1 second.\n");
    EXPECT_EQ(settings().blocks.at("Locked").enabled, "true");
    agent.clock.advance(1);
    // At exactly ten seconds the right password stops the block.
    EXPECT_EQ(run({"-stop", "Locked", "-password", "pw"}), "");
    EXPECT_EQ(settings().blocks.at("Locked").enabled, "false");
}

// A lock already behind an empty password opens with one.
TEST_F(CommandTest, AStoredPasswordLockWithAnEmptyPasswordStopsWithAnEmptyOne) {
    // Starting with an empty password is refused, but a lock already stored with one must still
    // open.
    changeSettings([](shared::Settings& s) { s.blocks["Locked"].password = ""; });
    // A non-empty password does not match the empty stored one.
    EXPECT_EQ(run({"-stop", "Locked", "-password", "pw"}), "Error: Invalid password provided.\n");
    EXPECT_EQ(run({"-stop", "Locked", "-password", ""}), "");
    EXPECT_EQ(settings().blocks.at("Locked").enabled, "false");
}

// A switched-off block awaiting a dated autostart that locks it counts as locked until then. A
// start keeps that autostart, so a stop afterwards leaves the block waiting for it, locked as
// before; what would weaken it is refused by the lock guard after the command's own checks.
TEST_F(CommandTest, AStartBeforeALockingAutostartKeepsItAndTakesNothingAway) {
    changeSettings([](shared::Settings& s) {
        s.blocks["Later"] = block("false");
        // The final "true" marks an autostart that locks the block. Its date, 2 March at 9:00, is
        // still ahead.
        s.blocks["Later"].autostart = "time,2026,3,2,9,0,true";
    });
    // The block is unlocked, so start and stop both pass and the autostart survives both.
    EXPECT_EQ(run({"-start", "Later"}), "");
    EXPECT_EQ(settings().blocks["Later"].enabled, "true");
    EXPECT_EQ(run({"-stop", "Later"}), "");
    EXPECT_EQ(settings().blocks["Later"].enabled, "false");
    EXPECT_EQ(settings().blocks["Later"].autostart, "time,2026,3,2,9,0,true");

    // A password lock staged on the stopped block, with the locking autostart still ahead, counts
    // as locked.
    changeSettings([](shared::Settings& s) {
        s.blocks["Later"].lock = "password";
        s.blocks["Later"].password = "pw";
    });
    const auto before = settings();
    // A plain start would replace the lock with none, so it is refused, as is adding an exception,
    // and the settings stay as before.
    EXPECT_EQ(run({"-start", "Later"}), "Error: \u201cLater\u201d is locked, so its lock can't be changed.\n");
    EXPECT_EQ(run({"-add", "Later", "-exception", "a.com"}),
              "Error: \u201cLater\u201d is locked, so no exception can be added to it.\n");
    EXPECT_EQ(settings(), before);
    // "-as-is" starts without touching the lock, so it passes and keeps both lock and autostart.
    EXPECT_EQ(run({"-start", "Later", "-as-is"}), "");
    EXPECT_EQ(settings().blocks["Later"].lock, "password");
    EXPECT_EQ(settings().blocks["Later"].autostart, "time,2026,3,2,9,0,true");
}

TEST_F(CommandTest, ToggleOfARunningBlockIsAStop) {
    // The whole document is compared, so the toggle may change only Running's enabled flag and
    // startTime.
    auto expected = fixtureSettings();
    expected.blocks["Running"].enabled = "false";
    expected.blocks["Running"].startTime = kNowStamp;
    EXPECT_EQ(run({"-toggle", "Running"}), "");
    EXPECT_EQ(settings(), expected);
}

TEST_F(CommandTest, AddBlockCreatesAStoppedBlockLockedByTheSettingsPasswordWhenAsked) {
    // What a new block holds beyond makeDefaultBlock: no autostart, empty pomodoro, random-text
    // length and window fields, and the single file exception.
    shared::Block expected = shared::makeDefaultBlock();
    expected.autostart = "none";
    expected.pomodoroTime = "";
    expected.randomTextLength = "";
    expected.window = "";
    expected.exceptions = {"file://*.*"};
    struct Case {
        std::string password;
        std::string passwordStrict;
        std::string lock;
    };
    // "spassword" appears only when a settings password exists and the list holds the word "lock"
    // exactly. " lock" with a leading space does not match, since words are not trimmed.
    const Case cases[] = {
        {"", "true", "none"},
        {"", "lock", "none"},
        {"secret", "stats,lock", "spassword"},
        {"secret", "stats, lock", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + " " + c.passwordStrict);
        changeSettings([&](shared::Settings& s) {
            // The block is removed each pass so the next add is not refused as a used name.
            s.blocks.erase("New");
            s.settings.password = c.password;
            s.settings.passwordStrict = c.passwordStrict;
        });
        ASSERT_EQ(run({"-add-block", "New"}), "");
        expected.lock = c.lock;
        EXPECT_EQ(settings().blocks.at("New"), expected);
    }
    // "true" protects editing as well, so no block is made at all.
    changeSettings([](shared::Settings& s) {
        s.blocks.erase("New");
        s.settings.password = "secret";
        s.settings.passwordStrict = "true";
    });
    EXPECT_EQ(run({"-add-block", "New"}), kEditingProtectedReply);
    EXPECT_FALSE(settings().blocks.contains("New"));
}

TEST_F(CommandTest, NamesWithControlCharactersAreRefused) {
    const std::string refused = "Error: Invalid block name. Block names can't contain control characters.\n";
    // Covers C0 controls, DEL and the UTF-8 C1 control U+009B. Each is refused for both kinds of
    // block.
    for (std::string name : {"New\nLine", "Bell\a", "\033[2J", "Tab\t", "Del\x7f", "Csi\xc2\x9b"}) {
        EXPECT_EQ(run({"-add-block", name}), refused) << name;
        // A valid action option is added so the refusal can only come from the name.
        EXPECT_EQ(run({"-add-device-block", name, "-sign-out"}), refused) << name;
        EXPECT_FALSE(settings().blocks.contains(name));
        EXPECT_FALSE(settings().blocks.contains("Frostlock," + name));
    }
    // Characters beyond the controls are names like any other.
    EXPECT_EQ(run({"-add-block", "Caf\xc3\xa9 \xc2\xa0\xe2\x80\x94"}), "");
}

TEST_F(CommandTest, AddDeviceBlockStoresThePrefixedKeyAndTheAction) {
    // "-sign-out" stores the logoff action and "-shut-down" the shutdown action. An unrecognized
    // option such as "-shutdown" falls back to lock. "Frostlock" as a name is accepted and stored
    // as "Frostlock,Frostlock".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-add-device-block", "Sleep"}, "frostlock:lock"},
        {{"-add-device-block", "Bye", "-sign-out"}, "frostlock:logoff"},
        {{"-add-device-block", "Off", "-shut-down"}, "frostlock:shutdown"},
        {{"-add-device-block", "Other", "-shutdown"}, "frostlock:lock"},
        {{"-add-device-block", "Frostlock"}, "frostlock:lock"},
    };
    for (const auto& [arguments, action] : cases) {
        ASSERT_EQ(run(arguments), "");
        auto after = settings();
        // Looked up by the prefixed key; the plain name must not be the key.
        const shared::Block& made = after.blocks.at("Frostlock," + arguments[1]);
        EXPECT_EQ(made.apps, std::vector<std::string>{action});
        EXPECT_EQ(made.exceptions, std::vector<std::string>{});
        EXPECT_EQ(made.lock, "none");
        EXPECT_EQ(made.enabled, "false");
        // A new device block starts stopped, unlocked, continuous and without exceptions.
        EXPECT_EQ(made.type, "continuous");
    }
}

TEST_F(CommandTest, AddStoresTheAddressWithoutSchemeAndLeadingWww) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://www.example.com/path/", "example.com/path/"},
        {"http://example.org", "example.org"},
        {"ftp://files.net/www.word", "word"},
        {"example.net/www.x", "example.net/www.x"},
        {"HTTPS://www.Example.com", "HTTPS://www.Example.com"},
        {"example.com/PATH/", "example.com/PATH/"},  // a path may have letter case
    };
    std::vector<std::string> expected;
    for (const auto& [url, stored] : cases) {
        // Timed has a time lock, yet adding a website is still accepted.
        EXPECT_EQ(run({"-add", "Timed", "-web", url}), "") << url;  // a locked block takes websites
        expected.push_back(stored);
    }
    // Each address is stored in the order added, in its stored form.
    EXPECT_EQ(settings().blocks["Timed"].web, expected);
    // A host has no letter case, as the blocking compares it.
    for (const std::string url : {"http://www.example.org", "Example.org", "https://EXAMPLE.com/path/"}) {
        EXPECT_EQ(run({"-add", "Timed", "-web", url}), "Error: This website is invalid or was already added.\n") << url;
    }
    EXPECT_EQ(settings().blocks["Timed"].web, expected);
}

TEST_F(CommandTest, ExceptionsGoOnlyToStoppedOrUnlockedBlocks) {
    // Running has no lock, so it takes an exception while running; the scheme is dropped before
    // storing.
    EXPECT_EQ(run({"-add", "Running", "-exception", "https://docs.example.com"}), "");
    EXPECT_EQ(run({"-add", "Locked", "-exception", "docs.example.com"}),
              "Error: This block is locked and exceptions can't be added.\n");
    // Once Locked is switched off it takes exceptions despite its password lock.
    changeSettings([](shared::Settings& s) { s.blocks["Locked"].enabled = "false"; });
    EXPECT_EQ(run({"-add", "Locked", "-exception", "docs.example.com"}), "");
    // Differs from the stored exception only by host case, so it counts as a duplicate.
    EXPECT_EQ(run({"-add", "Locked", "-exception", "Docs.Example.com"}),
              "Error: This exception is invalid or was already added.\n");
    EXPECT_EQ(settings().blocks["Running"].exceptions, (std::vector<std::string>{"docs.example.com"}));
    EXPECT_EQ(settings().blocks["Locked"].exceptions, (std::vector<std::string>{"docs.example.com"}));
}

TEST_F(CommandTest, PauseStopsBlockingForTenMinutesUnlessCharityIsSwitchedOff) {
    // With blockCharity "true", the pause answers nothing, changes nothing and posts nothing.
    changeSettings([](shared::Settings& s) { s.settings.blockCharity = "true"; });
    EXPECT_EQ(run({"-pause", "SMMsgHost"}), "");
    EXPECT_EQ(settings().additional.paused, "false");
    EXPECT_TRUE(agent.notifier.posted().empty());

    changeSettings([](shared::Settings& s) { s.settings.blockCharity = "false"; });
    // The 30 seconds show in the pause's end stamp, which carries seconds: 13:00:30 plus ten
    // minutes gives 13:10:30.
    agent.clock.advance(30);
    EXPECT_EQ(run({"-pause", "SMMsgHost"}), "");
    EXPECT_EQ(settings().additional.paused, "2026,3,1,13,10,30");
    // Exactly one notification, for the pause that took effect.
    ASSERT_EQ(agent.notifier.posted().size(), 1u);
    EXPECT_EQ(agent.notifier.posted()[0].title, "Thanks for your donation!");
    EXPECT_EQ(agent.notifier.posted()[0].body, "All blocks are paused for 10 minutes.");
}

// Files that cannot be read, a database locked for long or a missing shared folder leave the
// agent without a document: no command may then pass for done.
TEST_F(CommandTest, WithoutSettingsEveryCommandIsRefusedAndNothingHappens) {
    // This shell never opens databases or loads settings, so it has no document.
    testing::FakeShell empty;
    // Each second's tick tries to load them again, so the reply says so.
    const std::string refused =
        "Error: Your settings could not be loaded, so nothing was done. Loading them is tried again every second; "
        "the agent's console says why.\n";
    // Even the empty command, which would otherwise get the hint, gets the refusal.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"", "-add-block", "New"}, {"", "-start", "Work", "-lock", "60"}, {"", "-stop", "Work"}, {""}}) {
        EXPECT_EQ(runCommand(*empty.state, arguments), refused) << arguments.back();
    }
    // The refusals must not have created a document.
    EXPECT_FALSE(empty.state->agent.currentSettings.copy());
}

TEST_F(CommandTest, AChangeThatCannotBeStoredIsReportedAndStaysInForceUntilASaveSucceeds) {
    // A read-only handle on the same database file makes every save fail while reads still work.
    // The writable handle is kept to restore later.
    const auto writable = agent.state->agent.databases.app.load();
    auto readOnly = shared::Database::open(writable->file(), shared::Database::Access::readOnly);
    ASSERT_TRUE(readOnly.ok()) << readOnly.reason();
    agent.state->agent.databases.app.store(readOnly.value());

    // The agent keeps the change and saves it again every second, so the reply says so.
    EXPECT_EQ(run({"-add-block", "New"}),
              "Error: The change was made but is not saved yet. It is kept and saved as soon as the settings file "
              "takes it, and lost if the agent ends first; browsers may not see it until then.\n");
    // The change stays in force, and the failure is written to the console.
    EXPECT_TRUE(settings().blocks.contains("New"));
    EXPECT_NE(agent.console.str().find("Error saving your settings: "), std::string::npos) << agent.console.str();
    // A command that changes nothing is not held responsible for an earlier failure.
    EXPECT_EQ(run({"-status", "New"}), "Disabled\n");
    // Refusals stay what they are.
    EXPECT_EQ(run({"-add-block", "New"}), "Error: Invalid block name. This block name is already used.\n");

    // With the writable handle back, the next change saves the whole document, including "New"
    // from the failed save.
    agent.state->agent.databases.app.store(writable);
    EXPECT_EQ(run({"-add", "New", "-web", "example.com"}), "");
    auto storage = agent.state->agent.storage();
    storage::CurrentSettings reloaded;
    // A second settings holder, fed through the same paths and databases, reads the file afresh,
    // so the check sees what was stored rather than what is in memory.
    storage::StorageContext reading{storage.paths,  storage.fileSystem, storage.databases, reloaded,
                                    storage.alerts, storage.console,    storage.clock};
    storage::loadSettings(reading);
    ASSERT_TRUE(reloaded.copy());
    EXPECT_EQ(reloaded.copy()->blocks["New"].web, std::vector<std::string>{"example.com"});
}

// Each way a command changes the document answers from its own save.
TEST_F(CommandTest, EveryKindOfChangeThatCannotBeStoredIsReported) {
    // blockCharity "false" makes "-pause" change the document. The delay break gives
    // "-start-delay-break" a break to start.
    changeSettings([](shared::Settings& s) {
        s.settings.blockCharity = "false";
        s.blocks["Work"].breaks = "delay,0,m,5,none,0,0,0,0,0,0";
    });
    // From here every save fails.
    auto readOnly =
        shared::Database::open(agent.state->agent.databases.app.load()->file(), shared::Database::Access::readOnly);
    ASSERT_TRUE(readOnly.ok()) << readOnly.reason();
    agent.state->agent.databases.app.store(readOnly.value());

    // The list runs in order on the same state, each command still succeeding in memory: Running
    // is stopped before it is started again with a password.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-add-block", "New"},
             {"-add-device-block", "Device"},
             {"-add", "Running", "-web", "example.com"},
             {"-stop", "Running"},
             {"-start", "Work"},
             {"-start-delay-break", "Work"},
             {"-start", "Running", "-password", "secret"},
             {"-pause", "SMMsgHost"},
         }) {
        // Each kind of change must give the not-stored reply, rather than an empty reply that
        // would pass for done.
        EXPECT_EQ(run(arguments), std::string(kNotStoredReply)) << arguments[0] << " " << arguments[1];
    }
}

}  // namespace
}  // namespace stillmoor::shell
