/*
 * Tests locking a stopped block with a password or with random text, for web and device blocks of
 * each type. Each case seeds one block with setBlocks, makes the call inside observe, then reads
 * the stored block back and checks the fields written, the save, the engine run and the refresh
 * count. No notification is ever expected. A second test covers a block that is already running.
 */
#include "app/enforcement/block_lock.h"

#include "app/agent/agent_state.h"
#include "tests/app/enforcement/operations_fixture.h"

namespace stillmoor::enforcement {
namespace {

// Break setting of the second schedule entry, which locking must leave as it is.
constexpr const char* kPomodoro = "sessions,3,day,0,0,0,0";

shared::Block stoppedLockBlock(const std::string& type) {
    shared::Block block = shared::makeDefaultBlock();
    block.type = type;
    block.startTime = kLongAgoStamp;
    block.autostart = "schedule";
    block.password = "old secret";
    block.breaks = kRunningDelay;
    block.schedule = {shared::Schedule{"e1", "0,9,0", "0,17,0", kRunningRandomText},
                      shared::Schedule{"e2", "1,9,0", "1,17,0", kPomodoro}};
    return block;
}

struct LockRequest {
    std::string label;
    std::optional<std::string> password;  // else a random text
    // Only random-text locks read this; it is stored as text in randomTextLength.
    std::int64_t length = 0;
};

struct LockTarget {
    bool device;
    std::string type;
    bool locks;
    std::string typeAfter;
    std::string autostartAfter;
    std::string breaksAfter;
};

class BlockLock : public OperationsTest {};

TEST_F(BlockLock, PasswordAndRandomTextLocksSwitchTheBlockOnBehindTheLock) {
    const std::vector<LockRequest> requests = {
        {"password", std::string("p@ss wörd \\ ' \" end"), 0},
        {"one character", std::nullopt, 1},
        {"5000 characters", std::nullopt, 5000},
    };
    // A device block of type continuous is the one target that refuses the lock. A web block of
    // type scheduled becomes continuous, with its autostart and breaks set to "none".
    const std::vector<LockTarget> targets = {
        {false, "continuous", true, "continuous", "schedule", "delay,5,m,15,none,0,0,0,0,0,0"},
        {false, "scheduled", true, "continuous", "none", "none"},
        {true, "scheduled", true, "scheduled", "schedule", "none"},
        {true, "continuous", false, "continuous", "schedule", kRunningDelay},
    };
    for (const auto& request : requests) {
        for (const auto& target : targets) {
            SCOPED_TRACE(request.label + (target.device ? " device " : " web ") + target.type);
            // A name with the "Frostlock," prefix selects the device path; "Work" selects the web
            // path.
            const std::string name = target.device ? "Frostlock,Night" : "Work";
            setBlocks({{name, stoppedLockBlock(target.type)}});
            auto observed = observe([&] {
                if (request.password) {
                    EXPECT_TRUE(carriedOutAndStored(
                        target.device ? lockDeviceBlockWithPassword(operations(), name, *request.password)
                                      : lockBlockWithPassword(operations(), name, *request.password)));
                } else {
                    EXPECT_TRUE(carriedOutAndStored(
                        target.device ? lockDeviceBlockWithRandomText(operations(), name, request.length)
                                      : lockBlockWithRandomText(operations(), name, request.length)));
                }
            });
            auto after = block(name);
            ASSERT_TRUE(after);
            EXPECT_EQ(after->type, target.typeAfter);
            EXPECT_EQ(after->autostart, target.autostartAfter);
            EXPECT_EQ(after->breaks, target.breaksAfter);
            EXPECT_TRUE(observed.posted.empty());
            // A refused lock must leave the block identical to the fixture, with nothing saved,
            // run or refreshed.
            if (!target.locks) {
                EXPECT_EQ(after, stoppedLockBlock(target.type));
                EXPECT_FALSE(observed.saved);
                EXPECT_FALSE(observed.engineRan);
                EXPECT_EQ(observed.refreshes, 0);
                continue;
            }
            EXPECT_EQ(after->enabled, "true");
            EXPECT_EQ(after->startTime, kNowStamp);
            EXPECT_EQ(after->lock, request.password ? "password" : "randomText");
            // A random-text lock keeps the stored password, "old secret"; a password lock replaces
            // it.
            EXPECT_EQ(after->password, request.password.value_or("old secret"));
            // A password lock writes "30" whatever the request length; a random-text lock writes
            // its length, e.g. 5000 becomes "5000".
            EXPECT_EQ(after->randomTextLength, request.password ? "30" : std::to_string(request.length));
            // The first entry's running breaks turn idle, while the second entry's break setting
            // is unchanged.
            EXPECT_EQ(after->schedule[0].breaks, kIdleRandomText);
            EXPECT_EQ(after->schedule[1].breaks, kPomodoro);
            EXPECT_TRUE(observed.saved);
            EXPECT_TRUE(observed.engineRan);
            EXPECT_EQ(observed.refreshes, 1);
            if (request.password) {
                // The password, including its quotes and backslash, must not show up in console
                // output.
                EXPECT_EQ(agent_.console.str().find(*request.password), std::string::npos);
            }
        }
    }
}

TEST_F(BlockLock, RunningBlockKeepsItsStartTimeAndDropsADatedAutostart) {
    shared::Block block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.startTime = kLongAgoStamp;
    block.autostart = "time,2026,3,2,9,0";
    setBlocks({{"Work", block}});
    // Because the block is already running, it keeps kLongAgoStamp rather than taking kNowStamp.
    // Its dated autostart becomes "none".
    EXPECT_TRUE(carriedOutAndStored(lockBlockWithRandomText(operations(), "Work", 7)));
    auto after = this->block("Work");
    EXPECT_EQ(after->startTime, kLongAgoStamp);
    EXPECT_EQ(after->autostart, "none");
    EXPECT_EQ(after->randomTextLength, "7");
}

}  // namespace
}  // namespace stillmoor::enforcement
