/*
 * Checks how an engine run turns enforced blocks into published outputs: per-block records of
 * website, exception and title lists, app, folder and file entries tagged with their block's name,
 * and one device block level. Most tests load settings into an EngineHarness at a fixed Wednesday
 * noon, run the engine and compare the whole published EngineOutputs with a hand-built expected
 * value. Two tests call listBlock directly, on an EngineRun made while holding the block mutex, to
 * reach the exempt path. The last two check that records share storage with the settings' own
 * lists, and that a snapshot a reader still holds stays unchanged across later runs.
 */
#include <gtest/gtest.h>

#include "app/engine/engine_phases.h"
#include "platform/mutex.h"
#include "tests/app/engine/engine_harness.h"

namespace stillmoor::engine::testing {
namespace {

// Every harness in this file starts at this instant, and the tests expect blocks made by
// runningBlock() to be in force then.
const Date kWednesdayNoon = at(2026, 3, 4, 12, 0, 5);

// Only enforced blocks feed the lists: "app:" entries go to blockedApps with the prefix cut off,
// "title:" to the record's titleList, and "folder:" and "file:" to blockedFolders and
// blockedFiles, each paired with the block's name, while "frostlock:" and "other:" entries add to
// no list.
TEST(EngineLists, EnforcedBlocksGiveListsRecordsFlagsAndDeviceLevel) {
    EngineHarness harness(kWednesdayNoon);
    shared::Settings settings;
    shared::Block work = runningBlock();
    work.web = {"news.example", "*.video.example"};
    work.exceptions = {"news.example/weather"};
    work.apps = {"app:Mail.app:com.example.mail",
                 "title:Inbox",
                 "folder:/Users/tester/Games",
                 "file:solitaire",
                 "frostlock:lock",
                 "other:thing"};
    // Work is the only block with websites, so it alone gets a non-empty record and turns on the
    // web flags.
    settings.blocks["Work"] = work;
    shared::Block more = runningBlock();
    // The same app from a second block is listed again under that block's name rather than merged,
    // as the expected blockedApps shows.
    more.apps = {"app:Mail.app:com.example.mail"};
    settings.blocks["More"] = more;
    shared::Block night = runningBlock();
    night.apps = {"frostlock:logoff", "frostlock:lock"};  // the last entry decides
    // A block whose name starts with Frostlock sets the device level from its apps, so its record
    // stays empty while deviceBlockMode becomes kLockScreen.
    settings.blocks["Frostlock,Night"] = night;
    // A disabled copy of Work: it gets an empty record and none of its apps, folders or files
    // reach the outputs.
    shared::Block stopped = work;
    stopped.enabled = "false";
    settings.blocks["Stopped"] = stopped;
    harness.load(settings);

    harness.run();

    agent::EngineOutputs expected;
    expected.blockedApps = {{"Mail.app:com.example.mail", "More"}, {"Mail.app:com.example.mail", "Work"}};
    expected.blockedFolders = {{"/Users/tester/Games", "Work"}};
    expected.blockedFiles = {{"solitaire", "Work"}};
    expected.deviceBlockMode = agent::kLockScreen;
    // Every block gets a record, enforced or not, left default when it contributes no list.
    expected.blockInfos["Frostlock,Night"] = agent::BlockInfo{};
    expected.blockInfos["More"] = agent::BlockInfo{};
    expected.blockInfos["Stopped"] = agent::BlockInfo{};
    agent::BlockInfo& record = expected.blockInfos["Work"];
    record.blockList = {"news.example", "*.video.example"};
    record.exceptionList = {"news.example/weather"};
    record.titleList = {"Inbox"};
    expected.webBlockActive = true;
    expected.lockedWebBlockActive = true;
    expected.anyBlockEnabled = true;
    expected.blockingNow = true;
    EXPECT_EQ(*harness.outputs(), expected);
}

// Device blocks are named "Frostlock", "Frostlock,more", "Frostlock,more,more" and so on, and the
// outputs take the strongest level among them.
TEST(EngineLists, DeviceLevelIsTheStrongestEnforcedDeviceBlock) {
    struct Case {
        std::vector<std::vector<std::string>> deviceApps;  // one list per device block
        int mode;
    };
    // An empty list still locks the screen; a list ending in an unreadable entry also falls back
    // to kLockScreen; with two blocks, shutdown in the second beats the lock that ends the first;
    // and with no device block the level is kNoDeviceBlock.
    const std::vector<Case> cases = {
        {{{}}, agent::kLockScreen},
        {{{"frostlock:logoff"}}, agent::kLogOut},
        {{{"frostlock:shutdown", "frostlock:bogus"}}, agent::kLockScreen},
        {{{"frostlock:logoff", "frostlock:lock"}, {"frostlock:shutdown"}}, agent::kShutDown},
        {{}, agent::kNoDeviceBlock},
    };
    for (const auto& c : cases) {
        EngineHarness harness(kWednesdayNoon);
        shared::Settings settings;
        std::string name = "Frostlock";
        for (const auto& apps : c.deviceApps) {
            shared::Block device = runningBlock();
            device.apps = apps;
            settings.blocks[name] = device;
            // Lengthening the name keeps each key distinct in the blocks map while it still starts
            // with Frostlock.
            name += ",more";
        }
        harness.load(settings);
        harness.run();
        // The count of device blocks is streamed so a failure shows which case it was.
        EXPECT_EQ(harness.outputs()->deviceBlockMode, c.mode) << c.deviceApps.size();
        // Device blocks made by runningBlock() carry no lock, so none of them makes
        // lockedBlockActive true.
        EXPECT_FALSE(harness.outputs()->lockedBlockActive);
    }
}

// With no blocks at all, the run must replace the earlier snapshot by default outputs and must not
// delete the marker files.
TEST(EngineLists, ARunWithoutSettingsLeavesEverythingEmptyAndTheMarkersAlone) {
    EngineHarness harness(kWednesdayNoon);
    auto previous = std::make_shared<agent::EngineOutputs>();
    previous->anyBlockEnabled = true;
    previous->engineTriggerSeconds = {20};
    // A non-default earlier snapshot lets the test tell a fresh result from one merged with what
    // was there.
    harness.state().outputs.publish(previous);
    auto& files = harness.agent.fileSystem;
    const auto folder = harness.agent.paths.sharedFolder();
    // createExclusive returns created only when the file did not exist, so this also confirms the
    // fresh harness had no marker.
    EXPECT_EQ(files.createExclusive(folder / "smjustrestarted", 0777), platform::CreateResult::created);
    EXPECT_EQ(files.createExclusive(folder / "installer-locked", 0777), platform::CreateResult::created);

    harness.run();

    EXPECT_EQ(*harness.outputs(), agent::EngineOutputs{});
    EXPECT_TRUE(files.exists(folder / "installer-locked"));
    EXPECT_TRUE(files.exists(folder / "smjustrestarted"));
}

// The installer-locked marker exists only when a block is enabled and blockInstaller is exactly
// "true"; "True" does not count, so the comparison is case-sensitive.
TEST(EngineLists, InstallerLockFollowsRunningBlocksAndTheSwitch) {
    struct Case {
        std::string enabled;
        std::string blockInstaller;
        bool locked;
    };
    const std::vector<Case> cases = {
        {"true", "true", true}, {"true", "false", false}, {"true", "True", false}, {"false", "true", false}};
    for (const auto& c : cases) {
        EngineHarness harness(kWednesdayNoon);
        shared::Settings settings;
        settings.settings.blockInstaller = c.blockInstaller;
        shared::Block block = runningBlock();
        block.enabled = c.enabled;
        settings.blocks["Work"] = block;
        harness.load(settings);
        const auto marker = harness.agent.paths.sharedFolder() / "installer-locked";
        harness.run();
        harness.run();  // an existing marker is kept, not made again
        EXPECT_EQ(harness.agent.fileSystem.exists(marker), c.locked) << c.enabled << " " << c.blockInstaller;
    }
}

// The allowance memory of a block with a posted low-time warning.
void rememberWarning(agent::EngineMemory& memory, const std::string& name) {
    // With these options the second call, at 300, is expected to leave a warned key of the form
    // name\allowance\5, as the cases below list.
    agent::AllowanceNoticeOptions options{
        .notifyAllowance = true, .notifyWarningAllowance = true, .notifyAllowancePeriod = "5"};
    memory.evaluateAllowance(name, agent::AllowanceKind::allowance, 400, options, true);
    memory.evaluateAllowance(name, agent::AllowanceKind::allowance, 300, options, true);
}

// Each case puts one block named Work in a state where it is not blocking, then checks which of
// the remembered warnings for Work and Work2 survive the run.
TEST(EngineLists, BlocksOutsideTheirBlockingPeriodForgetTheirWarnings) {
    struct Case {
        std::string what;
        shared::Block work;
        std::vector<std::string> keysLeft;
    };
    shared::Block stopped = runningBlock();
    stopped.enabled = "false";
    shared::Block outside = runningBlock("scheduled");
    outside.schedule = {entry("1,9,0", "1,10,0")};
    shared::Block otherUser = runningBlock();
    otherUser.users = "custom";
    otherUser.customUsers = {"someone"};
    // Outside its schedule only Work's own key goes and Work2's stays, and for another account
    // nothing is cleared.
    const std::vector<Case> cases = {
        // Off: the warnings of every name that begins with it go too.
        {"stopped", stopped, {}},
        {"outside its schedule", outside, {"Work2\\allowance\\5"}},
        {"for another account", otherUser, {"Work\\allowance\\5", "Work2\\allowance\\5"}},
    };
    for (const auto& c : cases) {
        EngineHarness harness(kWednesdayNoon);
        shared::Settings settings;
        settings.blocks["Work"] = c.work;
        harness.load(settings);
        rememberWarning(harness.engineMemory(), "Work");
        rememberWarning(harness.engineMemory(), "Work2");
        harness.run();
        EXPECT_EQ(harness.engineMemory().warnedKeys(), c.keysLeft) << c.what;
        // Work's allowance memory is kept only when both keys survive, which here is only the case
        // of the block meant for another account.
        EXPECT_EQ(harness.engineMemory().allowanceMemory().contains("Work"), c.keysLeft.size() == 2) << c.what;
    }
}

// The harness user is "tester": "all" and "custom" match case-sensitively, and "allcustom" applies
// when the list is empty but not when it names the harness user.
TEST(EngineLists, UsersFilterDecidesWhoIsBlocked) {
    struct Case {
        std::string users;
        std::vector<std::string> customUsers;
        bool applies;
    };
    const std::vector<Case> cases = {
        {"all", {}, true},
        {"All", {}, false},
        {"custom", {"tester"}, true},
        {"custom", {"Tester"}, false},
        {"allcustom", {"tester"}, false},
        {"allcustom", {}, true},
    };
    for (const auto& c : cases) {
        EngineHarness harness(kWednesdayNoon);
        shared::Block block = runningBlock();
        block.users = c.users;
        block.customUsers = c.customUsers;
        block.web = {"news.example"};
        shared::Settings settings;
        settings.blocks["Work"] = block;
        harness.load(settings);
        harness.run();
        auto outputs = harness.outputs();
        // anyBlockEnabled stays true whether or not the block applies to this user; only the web
        // flag, blockingNow and the record's list follow the filter.
        EXPECT_TRUE(outputs->anyBlockEnabled) << c.users;
        EXPECT_EQ(outputs->webBlockActive, c.applies) << c.users;
        EXPECT_EQ(outputs->blockingNow, c.applies) << c.users;
        EXPECT_EQ(outputs->blockInfos.at("Work").blockList.size(), c.applies ? 1u : 0u) << c.users;
    }
}

// The cases show what an exempt block publishes: as an allowance, its websites move to
// allowanceList and its apps, folders and files go to the strict-stats lists only when statsStrict
// is "true"; on a break it publishes no list; and a Frostlock block sets only
// blockedTimeWithBreaks.
TEST(EngineLists, ExemptBlocksArePublishedAsAllowanceOrNotAtAll) {
    struct Case {
        std::string name;
        bool publishAsAllowance;
        std::string statsStrict;
        agent::EngineOutputs outputs;
        agent::BlockInfo info;
    };
    shared::Block block = runningBlock();
    block.web = {"news.example"};
    block.exceptions = {"news.example/weather"};
    block.apps = {"app:Mail.app:com.example.mail", "title:Inbox", "folder:/Games", "file:solitaire",
                  "frostlock:shutdown"};
    agent::EngineOutputs counted;
    counted.blockedTimeWithBreaks = true;
    counted.lockedBlockActive = true;
    counted.lockedWebBlockActive = true;
    counted.strictStatsApps = {{"Mail.app:com.example.mail", "Work"}};
    counted.strictStatsFolders = {{"/Games", "Work"}};
    counted.strictStatsFiles = {{"solitaire", "Work"}};
    agent::EngineOutputs notCounted = counted;
    notCounted.strictStatsApps.clear();
    notCounted.strictStatsFolders.clear();
    notCounted.strictStatsFiles.clear();
    agent::EngineOutputs onBreak;
    onBreak.blockedTimeWithBreaks = true;
    onBreak.lockedBlockActive = true;
    agent::EngineOutputs deviceOnBreak;
    deviceOnBreak.blockedTimeWithBreaks = true;
    agent::BlockInfo allowance;
    allowance.exceptionList = {"news.example/weather"};
    allowance.allowanceList = {"news.example"};
    // In none of these cases does an exempt block fill blockedApps, blockedFolders, blockedFiles
    // or blockList.
    const std::vector<Case> cases = {
        {"Work", true, "true", counted, allowance},
        {"Work", true, "false", notCounted, allowance},
        {"Work", false, "true", onBreak, agent::BlockInfo{}},
        {"Frostlock", true, "true", deviceOnBreak, agent::BlockInfo{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.statsStrict + (c.publishAsAllowance ? " allowance" : " break"));
        EngineHarness harness(kWednesdayNoon);
        shared::Settings settings;
        settings.settings.statsStrict = c.statsStrict;
        settings.blocks[c.name] = block;
        harness.load(settings);
        platform::MutexLock lock(harness.state().blockMutex);  // as the engine holds it for a run
        EngineRun run(harness.state(), EngineRunReason::requested);
        // The visit is filled by hand as a locked block that is exempt at this moment, which is
        // the state listBlock is tested in.
        BlockVisit visit;
        visit.name = c.name;
        visit.locked = true;
        visit.exemptNow = true;
        visit.publishAsAllowance = c.publishAsAllowance;
        listBlock(run, visit);
        EXPECT_EQ(run.outputs, c.outputs);
        EXPECT_EQ(visit.blockInfo, c.info);
    }
}

// Each run copied every running block's lists into its records, and the snapshot kept for the next
// run held one copy more: a block of a million websites cost the agent hundreds of MB while it ran.
TEST(EngineLists, ARunningBlocksRecordsShareTheBlocksOwnListsFromRunToRun) {
    EngineHarness harness(kWednesdayNoon);
    shared::Settings settings;
    shared::Block work = runningBlock();
    work.web = {"news.example", "video.example"};
    work.exceptions = {"news.example/weather"};
    work.apps = {"title:Inbox"};
    settings.blocks["Work"] = work;
    // Budget is a copy of Work so the same lists can be checked both on the enforced path and on
    // the exempt path below.
    settings.blocks["Budget"] = work;
    harness.load(settings);
    harness.run();
    // Holding this snapshot keeps it alive through the next runs, so its lists can be checked for
    // sharing afterwards.
    const auto earlier = harness.outputs();
    // Runs on the snapshots retired before, once nobody holds them.
    for (int run = 0; run < 3; ++run) harness.run();
    const auto later = harness.outputs();
    // The three extra runs published a new snapshot, so both an early and a later record are
    // checked.
    ASSERT_NE(earlier, later);
    // A block let through on its budget publishes its websites as allowed.
    BlockVisit exempt;
    {
        platform::MutexLock lock(harness.state().blockMutex);  // as the engine holds it for a run
        EngineRun run(harness.state(), EngineRunReason::requested);
        exempt.name = "Budget";
        exempt.exemptNow = true;
        exempt.publishAsAllowance = true;
        listBlock(run, exempt);
    }
    // The checks run inside update so they compare against the lists the settings hold now;
    // sharesWith tests shared storage, not equal text.
    harness.state().currentSettings.update([&](shared::Settings& held) {
        const auto& block = held.blocks.at("Work");
        for (const auto* outputs : {earlier.get(), later.get()}) {
            const auto& record = outputs->blockInfos.at("Work");
            EXPECT_TRUE(record.blockList.sharesWith(block.web));
            EXPECT_TRUE(record.exceptionList.sharesWith(block.exceptions));
        }
        EXPECT_TRUE(exempt.blockInfo.allowanceList.sharesWith(held.blocks.at("Budget").web));
        EXPECT_TRUE(exempt.blockInfo.exceptionList.sharesWith(held.blocks.at("Budget").exceptions));
    });
    // Titles come from "title:" entries with the prefix cut off, so they are compared by value
    // rather than by sharing.
    EXPECT_EQ(later->blockInfos.at("Work").titleList, std::vector<std::string>{"Inbox"});
    EXPECT_TRUE(exempt.blockInfo.blockList.empty());

    // A list changed afterwards is the block's own again; the snapshot held keeps the list it had.
    harness.state().currentSettings.updateBlock("Work",
                                                [](shared::Block& block) { block.web.push_back("more.example"); });
    // After the change the new record shows three websites, while the held later snapshot must
    // still show the two it had.
    harness.run();
    EXPECT_EQ(harness.outputs()->blockInfos.at("Work").blockList,
              (std::vector<std::string>{"news.example", "video.example", "more.example"}));
    EXPECT_EQ(later->blockInfos.at("Work").blockList, (std::vector<std::string>{"news.example", "video.example"}));
}

// Repeated runs after the settings shrink must give exactly the smaller outputs, leaving nothing
// from earlier entries behind, while a snapshot taken before stays as it was.
TEST(EngineLists, EachRunRewritesTheWholeOutputsWhileReadersKeepTheirs) {
    EngineHarness harness(kWednesdayNoon);
    shared::Settings settings;
    shared::Block work = runningBlock();
    work.web = {"a-rather-long-website-name.example", "second-website.example", "third.example"};
    work.apps = {"app:Long Application Name.app:com.example.long", "file:tool", "title:Inbox"};
    settings.blocks["Work"] = work;
    settings.blocks["Gone"] = work;
    harness.load(settings);
    harness.run();
    const auto held = harness.outputs();
    // A deep copy taken now is compared with the held snapshot at the end to prove no later run
    // altered it.
    const agent::EngineOutputs heldCopy = *held;
    // Lists compare by identity where shared: the texts are kept apart from the snapshot's.
    const std::vector<std::string> heldWebsites = held->blockInfos.at("Work").blockList;
    const std::vector<std::string> heldTitles = held->blockInfos.at("Work").titleList;
    harness.run();

    // Shorter lists, one block fewer, another off.
    settings.blocks.erase("Gone");
    settings.blocks["Work"].web = {"b.example"};
    settings.blocks["Work"].apps = {"folder:/Games"};
    // A default block is expected to be off: it adds an empty record and no flags.
    settings.blocks["Off"] = shared::makeDefaultBlock();
    harness.load(settings);

    agent::EngineOutputs expected;
    expected.blockedFolders = {{"/Games", "Work"}};
    expected.blockInfos["Off"] = agent::BlockInfo{};
    expected.blockInfos["Work"].blockList = {"b.example"};
    expected.webBlockActive = true;
    expected.lockedWebBlockActive = true;
    expected.anyBlockEnabled = true;
    expected.blockingNow = true;
    // Four runs check that the result stays the same from run to run, not only on the first run
    // after loading.
    for (int run = 0; run < 4; ++run) {
        harness.run();
        EXPECT_EQ(*harness.outputs(), expected) << run;
    }
    EXPECT_EQ(*held, heldCopy);
    EXPECT_EQ(held->blockInfos.at("Work").blockList, heldWebsites);
    EXPECT_EQ(held->blockInfos.at("Work").titleList, heldTitles);
}

}  // namespace
}  // namespace stillmoor::engine::testing
