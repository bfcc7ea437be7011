/*
 * Tests lockGuard, which compares the stored settings document (before) with a proposed one
 * (after) at the time noon() gives. It also takes an authority naming the path the change comes
 * by, and optionally what the requester proved (Openings) and which blocks were renamed (Renames).
 * It returns a decision: either a document to store or a refusal text, never both. Nearly every
 * test starts from document(), edits the "Work" block through work() or an option through the
 * settings, and checks the verdict, the exact refusal words or the stored result. The last test
 * checks that lockLeeway answers for lock settings at the largest signed 64-bit number.
 */
#include "app/engine/lock_guard.h"
#include "app/engine/lock_leeway.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "shared/lock_holds.h"

#include "tests/app/engine/guard_cases.h"
#include "tests/shared/local_time.h"

namespace stillmoor::engine {
namespace {

using stillmoor::testing::localTime;
using stillmoor::testing::guard_cases::Change;
using stillmoor::testing::guard_cases::changes;
using stillmoor::testing::guard_cases::document;
using stillmoor::testing::guard_cases::noon;
using stillmoor::testing::guard_cases::period;
using stillmoor::testing::guard_cases::Variant;
using stillmoor::testing::guard_cases::variants;
using stillmoor::testing::guard_cases::work;

// What is stored of a change taken: from the page, a block it adds starts as a new block does, and
// one added running started at noon (the blocks here have no break or delay under way).
shared::Settings storedOf(shared::Settings after, const shared::Settings& before, ChangeAuthority authority) {
    // Only the page's saves are rewritten before storing, so for every other authority the
    // expected stored document is exactly the proposed one.
    if (authority != ChangeAuthority::page) return after;
    for (auto& [name, block] : after.blocks) {
        // A block counts as added only when its name is absent from before; this helper takes no
        // Renames, so it treats a renamed block as added too.
        if (before.blocks.contains(name)) continue;
        // Only the exact text "true" counts as running here; any other value, such as "false" or
        // "TRUE", gets an empty start time.
        block.startTime = block.enabled == "true" ? "2026,3,4,12,0" : "";
        // The timer and pomodoro time are engine-owned fields, so a page-added block is stored
        // with them empty whatever the page sent.
        block.timer.clear();
        block.pomodoroTime = "";
    }
    return after;
}

// Crosses every variant from guard_cases with every change and with both the page and operation
// authorities, so each weakening is checked against each kind of lock.
TEST(LockGuard, AWeakeningChangeOfALockedBlockIsRefusedAndAStrengtheningOneTaken) {
    for (const auto& variant : variants()) {
        shared::Settings before = document();
        // variant.make edits Work inside before, so every change below starts from the variant's
        // state, and variant.locked says whether that state holds the block.
        variant.make(work(before));
        for (const auto& change : changes()) {
            SCOPED_TRACE(variant.name + ": " + change.what);
            // A fresh copy for each change keeps one change from leaking into the next.
            shared::Settings after = before;
            change.apply(after);
            for (auto authority : {ChangeAuthority::page, ChangeAuthority::operation}) {
                const auto decision = lockGuard(before, after, noon(), authority);
                // A change that leaves the document equal counts as taken even when it is listed
                // as weakening and the block is locked: a no-op is never refused.
                const bool refused = variant.locked && change.weakens && after != before;
                // These two checks together pin the decision to exactly one outcome: no document
                // means a non-empty refusal, and a document means an empty refusal.
                EXPECT_EQ(!decision.document, refused) << decision.refusal;
                EXPECT_EQ(decision.refusal.empty(), !refused);
                if (decision.document) {
                    // storedOf gives the document expected after the page's rewriting of added
                    // blocks; for operation it is after itself.
                    EXPECT_EQ(*decision.document, storedOf(after, before, authority));
                }
            }
        }
    }
}

// Pins the exact refusal texts, curly quotes included, for a block change, an option change and a
// deletion.
TEST(LockGuard, RefusalsSayWhichBlockAndWhatCannotChange) {
    shared::Settings before = document();
    // A password lock is enough to hold Work, so removing its websites is a weakening the guard
    // must refuse.
    work(before).lock = "password";
    shared::Settings after = before;
    work(after).web.clear();
    EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::page).refusal,
              "\u201cWork\u201d is locked, so its websites can't be removed.");
    after = before;
    // statsEnabled is held by any lock, so the refusal speaks of "a block" rather than naming
    // Work.
    after.settings.statsEnabled = "false";
    EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::page).refusal,
              "A block is locked, so statistics can't be switched off.");
    // The copy carries Work's password lock, so deleting it is refused; the refusal names the
    // block by the part of its key after the comma.
    before.blocks["Frostlock,Night"] = before.blocks.at("Work");
    after = before;
    after.blocks.erase("Frostlock,Night");
    EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::page).refusal,
              "\u201cNight\u201d is locked, so it can't be deleted or renamed.");
}

// Every option, each way it can move: from a value to another, and whether a lock holds it back.
// A new option fails here until its cases are written.
TEST(LockGuard, EveryOptionMovesOnlyTowardTheValueThatBlocksMoreWhileABlockIsLocked) {
    // keys lists options that share one behaviour; heldByALock says the move from `from` to `to`
    // is refused while Work is locked and taken while it is not.
    struct Case {
        std::vector<std::string> keys;
        std::string from;
        std::string to;
        bool heldByALock;
    };
    // The free options may move either way whether or not a block is locked.
    const std::vector<std::string> free = {"show24hour",
                                           "weekStart",
                                           "theme",
                                           "openStartup",
                                           "closeToTray",
                                           "showExtensionWarning",
                                           "blockAllowance",
                                           "showNoLockSet",
                                           "showNoSchedule",
                                           "showAutostart",
                                           "showEditBreakSchedule",
                                           "openStartupTray",
                                           "notifyDone",
                                           "notifyStart",
                                           "notifyEnd",
                                           "notifyBreak",
                                           "notifyAllowance",
                                           "notifyBlock",
                                           "notifyWarning",
                                           "notifyWarningAllowance",
                                           "notifyIntense",
                                           "notifyDoneRange",
                                           "notifyDoneDelay",
                                           "notifyDelayStart",
                                           "notifyBreakEnd",
                                           "notifyAutostart",
                                           "notifyWarningAutostart",
                                           "frostlockMode"};
    // The period options may grow or shrink while locked, as the 2 and 10 cases in both directions
    // show.
    const std::vector<std::string> periods = {"notifyWarningPeriod", "notifyAllowancePeriod",
                                              "notifyWarningAutostartPeriod"};
    // For these switches, turning one off, including writing "TRUE", is held back by a lock, while
    // turning one on is always taken.
    const std::vector<std::string> switches = {
        "blockSplit",      "blockUnsupported", "blockInstaller",  "blockTaskManager",      "blockTaskManagerChrome",
        "blockTimeChange", "blockLoginChange", "blockUserChange", "blockScreenTime",       "blockEmbedded",
        "blockInactive",   "forceAllowFile",   "statsEnabled",    "statsEnabledIncognito", "statsStrict"};
    // Worked cases: blockCharity "yes" to "false" is held but "true" to "yes" is taken; an
    // extensionGracePeriod of 60 to 120 is held, while "none" and "65" are taken because the first
    // reads as the default 60 and the second is not a whole ten; the password and passwordStrict
    // are held in every listed move.
    const std::vector<Case> cases = {
        {free, "true", "false", false},
        {free, "false", "true", false},
        {periods, "2", "10", false},
        {periods, "10", "2", false},
        {switches, "true", "false", true},
        {switches, "true", "TRUE", true},  // only "true" is on
        {switches, "false", "true", false},
        {{"blockCharity"}, "yes", "false", true},
        {{"blockCharity"}, "false", "true", false},
        {{"blockCharity"}, "true", "yes", false},
        {{"blockMode"}, "exit", "minimize", true},
        {{"blockMode"}, "quit", "minimize", true},  // every mode but "minimize" ends the program
        {{"blockMode"}, "minimize", "exit", false},
        {{"blockMode"}, "exit", "quit", false},
        {{"extensionGracePeriod"}, "60", "120", true},
        {{"extensionGracePeriod"}, "60", "none", false},  // unreadable: the default, 60
        {{"extensionGracePeriod"}, "60", "65", false},    // whole tens
        {{"extensionGracePeriod"}, "120", "30", false},
        {{"password"}, "", "known", true},
        {{"password"}, "known", "", true},
        {{"passwordStrict"}, "lock", "false", true},
        {{"passwordStrict"}, "false", "true", true},
    };
    // Collects every key the cases mention; the loop below fails for any option in
    // subSettingsOptions that no case covers.
    std::set<std::string> covered;
    for (const auto& c : cases) covered.insert(c.keys.begin(), c.keys.end());
    // Finds the option by key and writes the value through its member pointer; option.member is a
    // variant of pointers, hence std::visit. A key not in the list writes nothing.
    auto set = [](shared::Settings& settings, const std::string& key, const std::string& value) {
        for (const auto& option : shared::subSettingsOptions()) {
            if (option.key == key) std::visit([&](auto member) { settings.settings.*member = value; }, option.member);
        }
    };
    for (const auto& option : shared::subSettingsOptions()) {
        // Every option must also carry a strictness class, so an unclassified option fails here as
        // well as lacking a case.
        EXPECT_NE(option.strictness, shared::OptionStrictness::unclassified) << option.key;
        EXPECT_TRUE(covered.contains(std::string(option.key))) << "no case for " << option.key;
    }
    for (const auto& c : cases) {
        for (const auto& key : c.keys) {
            for (const bool locked : {false, true}) {
                SCOPED_TRACE(key + ": \"" + c.from + "\" to \"" + c.to + (locked ? "\", locked" : "\""));
                shared::Settings before = document();
                // "none" leaves Work unlocked, so only the locked run of each case can expect a
                // refusal.
                work(before).lock = locked ? "password" : "none";
                set(before, key, c.from);
                shared::Settings after = before;
                set(after, key, c.to);
                const auto decision = lockGuard(before, after, noon(), ChangeAuthority::page);
                // Refused exactly when the block is locked and the case marks the move as held;
                // every other combination must be taken.
                EXPECT_EQ(!decision.document, locked && c.heldByALock) << decision.refusal;
            }
        }
    }
    // A separate check pins the wording used for any relaxed strict option, using blockMode exit
    // to minimize as its example.
    shared::Settings before = document();
    work(before).lock = "password";
    before.settings.blockMode = "exit";
    shared::Settings after = before;
    after.settings.blockMode = "minimize";
    EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::page).refusal,
              "A block is locked, so the strict options can't be relaxed.");
}

// Every field of a block names the rule the guard judges it by; that the fields are every member
// of a block, each once, the build checks (shared/settings.cpp).
TEST(LockGuard, EveryFieldOfABlockIsClassified) {
    // Each block field must name the rule it is judged by; an unclassified one fails with its key.
    for (const auto& field : shared::blockFields()) {
        EXPECT_NE(field.strictness, shared::BlockFieldStrictness::unclassified) << field.key;
    }
    // These three fields must be engine-owned, which is why storedOf clears timer and pomodoroTime
    // and the page can never set them.
    for (const auto* key : {"timer", "startTime", "pomodoroTime"}) {
        // Looks the field up by its key in the list shared::blockFields returns.
        auto field = std::find_if(shared::blockFields().begin(), shared::blockFields().end(),
                                  [&](const shared::BlockField& f) { return f.key == key; });
        EXPECT_EQ(field->strictness, shared::BlockFieldStrictness::engineOwned) << key;
    }
}

// The length of the random text holds only where a lock or break of the block has one typed.
TEST(LockGuard, TheRandomTextGetsShorterOnlyWhereNoneIsTyped) {
    // before arranges Work; change adds edits after the length has already been set to "10"; taken
    // is the expected verdict.
    struct Case {
        std::string what;
        std::function<void(shared::Block&)> before;
        std::function<void(shared::Block&)> change;
        bool taken;
    };
    // One random-text break text, reused for both Work's own breaks and the first period's breaks.
    const std::string randomBreak = "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e";
    // Worked cases: a password lock with no random text anywhere takes the shorter length; a
    // random-text lock refuses 10 against the usual 30; a random-text lock added at the same time
    // as a timer is judged with its new length and refused; ending at 40 or at an unreadable
    // "long" (read as the usual 30) is taken; going from 40 to "long" is refused, since 30 is
    // shorter than 40.
    const std::vector<Case> cases = {
        {"a password lock", [](shared::Block& b) { b.lock = "password"; }, [](shared::Block&) {}, true},
        {"a random text lock", [](shared::Block& b) { b.lock = "randomText"; }, [](shared::Block&) {}, false},
        {"a random-text break",
         [&](shared::Block& b) {
             b.lock = "password";
             b.breaks = randomBreak;
         },
         [](shared::Block&) {}, false},
        {"a period's random-text break",
         [&](shared::Block& b) {
             b.lock = "password";
             b.schedule[0].breaks = randomBreak;
         },
         [](shared::Block&) {}, false},
        {"a random text lock taken at the same time", [](shared::Block& b) { b.timer = "2026,3,4,13,0"; },
         [](shared::Block& b) { b.lock = "randomText"; }, false},
        {"a random text lock, longer", [](shared::Block& b) { b.lock = "randomText"; },
         [](shared::Block& b) { b.randomTextLength = "40"; }, true},
        // No number asks for the usual length, as the stop reads it.
        {"a random text lock, no number", [](shared::Block& b) { b.lock = "randomText"; },
         [](shared::Block& b) { b.randomTextLength = "long"; }, true},
        {"a random text lock of 40, no number",
         [](shared::Block& b) {
             b.lock = "randomText";
             b.randomTextLength = "40";
         },
         [](shared::Block& b) { b.randomTextLength = "long"; }, false},
        // A number too long to hold is the longest text, as the stop reads it.
        {"a random text lock, a number too long to hold", [](shared::Block& b) { b.lock = "randomText"; },
         [](shared::Block& b) { b.randomTextLength = "99999999999999999999"; }, true},
        {"a random text lock of a number too long to hold",
         [](shared::Block& b) {
             b.lock = "randomText";
             b.randomTextLength = "99999999999999999999";
         },
         [](shared::Block&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings before = document();
        c.before(work(before));
        shared::Settings after = before;
        // Every case first shortens the length to "10"; c.change may then overwrite it, so the
        // verdict depends on the final value.
        work(after).randomTextLength = "10";
        c.change(work(after));
        const auto decision = lockGuard(before, after, noon(), ChangeAuthority::page);
        EXPECT_EQ(decision.document.has_value(), c.taken) << decision.refusal;
        if (!c.taken) {
            // Every refused case gives the same words, naming Work and the random text.
            EXPECT_EQ(decision.refusal, "\u201cWork\u201d is locked, so its random text can't get shorter.");
        }
    }
}

// A length is compared as the stop asks for it: none, or no number, asks for the usual 30; a number
// for that many characters within 1 to 5000.
TEST(LockGuard, TheRandomTextLengthIsComparedAsTheStopReadsIt) {
    // Twenty digits, past any 64-bit integer; per the comment above, it reads as the longest
    // length, 5000.
    const std::string huge = "99999999999999999999";
    const struct {
        std::string before;
        std::string after;
        bool taken;
    } cases[] = {
        {"", "1", false},     {"", "29", false}, {"", "30", true},       {"", "abc", true},
        {"abc", "1", false},  {"abc", "", true}, {"abc", "31", true},    {huge, "4999", false},
        {huge, "5000", true}, {"0", "1", true},  {"5001", "5000", true}, {"30", "", true},
    };
    // Worked cases: "" (30) to "29" is refused and to "30" taken; huge (5000) to "4999" is refused
    // and to "5000" taken; "0" to "1" and "5001" to "5000" are taken, so out-of-range numbers are
    // read as the nearest end of the 1 to 5000 range.
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.before + "\" to \"" + c.after + "\"");
        shared::Settings before = document();
        work(before).lock = "randomText";
        work(before).randomTextLength = c.before;
        shared::Settings after = before;
        work(after).randomTextLength = c.after;
        const auto decision = lockGuard(before, after, noon(), ChangeAuthority::page);
        // All judged from the page, with Work held by a random-text lock.
        EXPECT_EQ(decision.document.has_value(), c.taken) << decision.refusal;
    }
}

// The lock itself, by kind: only a later end, a longer delay or lead time, or a lock where there
// was none.
TEST(LockGuard, ALockOnlyChangesToHoldLonger) {
    // lock and timer are Work's values before the change; change edits the copy; taken is the
    // verdict under the operation authority.
    struct Case {
        std::string what;
        std::string lock;
        std::string timer;
        std::function<void(shared::Block&)> change;
        bool taken;
    };
    // The text before each colon names the kind of hold. Worked cases: a timer may be emptied only
    // when a timed lock ending later replaces it, or when a password lock already beside it then
    // holds; a delay from 10 minutes to 1 hour is taken while 9 minutes, 10 seconds or a started
    // countdown is refused; a schedule lead time may grow from none to 15 but not shrink to 5.
    const std::vector<Case> cases = {
        {"timed: later", "2026,3,4,13,0", "", [](shared::Block& b) { b.lock = "2026,3,4,14,0"; }, true},
        {"timed: earlier", "2026,3,4,13,0", "", [](shared::Block& b) { b.lock = "2026,3,4,12,30"; }, false},
        {"timed: over", "2026,3,4,13,0", "", [](shared::Block& b) { b.lock = "2026,3,4,11,0"; }, false},
        {"timed: unreadable", "2026,3,4,13,0", "", [](shared::Block& b) { b.lock = "2026,3,x,13,0"; }, false},
        {"timed: none", "2026,3,4,13,0", "", [](shared::Block& b) { b.lock = "none"; }, false},
        {"timed: a password", "2026,3,4,13,0", "", [](shared::Block& b) { b.lock = "password"; }, false},
        {"timer: later", "none", "2026,3,4,13,0", [](shared::Block& b) { b.timer = "2026,3,4,14,0"; }, true},
        {"timer: earlier", "none", "2026,3,4,13,0", [](shared::Block& b) { b.timer = "2026,3,4,12,30"; }, false},
        {"timer: removed", "none", "2026,3,4,13,0", [](shared::Block& b) { b.timer = ""; }, false},
        {"timer: emptied by a start that locks the block until later", "none", "2026,3,4,13,0",
         [](shared::Block& b) {
             b.timer = "";
             b.lock = "2026,3,4,14,0";
         },
         true},
        {"timer: emptied by a start that locks the block until sooner", "none", "2026,3,4,13,0",
         [](shared::Block& b) {
             b.timer = "";
             b.lock = "2026,3,4,12,30";
         },
         false},
        {"timer: emptied beside a password lock, which then holds until opened", "password", "2026,3,4,13,0",
         [](shared::Block& b) { b.timer = ""; }, true},
        {"timer: a password lock beside it, which would open it sooner", "none", "2026,3,4,13,0",
         [](shared::Block& b) { b.lock = "password"; }, false},
        {"timer: a timed lock ending before it", "none", "2026,3,4,13,0",
         [](shared::Block& b) { b.lock = "2026,3,4,12,30"; }, false},
        {"timer: a restart lock, whose release clears it", "none", "2026,3,4,13,0",
         [](shared::Block& b) { b.lock = "restart"; }, false},
        {"password: a timer that would end it", "password", "", [](shared::Block& b) { b.timer = "2026,3,4,13,0"; },
         false},
        {"password: a new password", "password", "", [](shared::Block& b) { b.password = "known"; }, false},
        {"password: none", "password", "", [](shared::Block& b) { b.lock = "none"; }, false},
        {"random text: a new password, which it does not use", "randomText", "",
         [](shared::Block& b) { b.password = "known"; }, true},
        {"window: another window", "window", "", [](shared::Block& b) { b.window = "lock@11,0@12,0"; }, false},
        {"window: a schedule lock", "window", "", [](shared::Block& b) { b.lock = "schedule"; }, false},
        {"schedule: a lead time", "schedule", "", [](shared::Block& b) { b.lock = "schedule,15"; }, true},
        {"schedule: a shorter lead time", "schedule,15", "", [](shared::Block& b) { b.lock = "schedule,5"; }, false},
        {"delay: a longer countdown", "delay,10,m,false,none,0,0,0,0,0,0", "",
         [](shared::Block& b) { b.lock = "delay,1,h,false,none,0,0,0,0,0,0"; }, true},
        {"delay: a shorter countdown", "delay,10,m,false,none,0,0,0,0,0,0", "",
         [](shared::Block& b) { b.lock = "delay,9,m,false,none,0,0,0,0,0,0"; }, false},
        {"delay: a countdown in seconds", "delay,10,m,false,none,0,0,0,0,0,0", "",
         [](shared::Block& b) { b.lock = "delay,10,s,false,none,0,0,0,0,0,0"; }, false},
        {"delay: switched off when over", "delay,10,m,false,none,0,0,0,0,0,0", "",
         [](shared::Block& b) { b.lock = "delay,10,m,true,none,0,0,0,0,0,0"; }, false},
        {"delay: the countdown started", "delay,10,m,false,none,0,0,0,0,0,0", "",
         [](shared::Block& b) { b.lock = "delay,10,m,false,delay,2026,3,4,12,10,5"; }, false},
        {"delay: unlocked", "delay,10,m,false,none,0,0,0,0,0,0", "",
         [](shared::Block& b) { b.lock = "delay,10,m,false,unlocked,0,0,0,0,0,0"; }, false},
        {"restart: none", "restart", "", [](shared::Block& b) { b.lock = "none"; }, false},
        {"settings password: a password", "spassword", "", [](shared::Block& b) { b.lock = "password"; }, false},
    };
    // Each case starts from a fresh document so the lock and timer set here are the only hold on
    // Work.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings before = document();
        work(before).lock = c.lock;
        work(before).timer = c.timer;
        shared::Settings after = before;
        c.change(work(after));
        // Judged from an operation, so the countdown authority's own exception for starting a
        // delay does not apply.
        EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::operation).document.has_value(), c.taken);
    }
}

// A switched-off block awaiting a dated autostart that locks it: its lock may only grow, and the
// autostart stays as it is. Moved sooner, even to a minute that has come, it would be spent at once
// and free the block; the same date written otherwise is no move.
TEST(LockGuard, ABlockAwaitingALockingAutostartKeepsItAndMayTakeAFirstLock) {
    // change edits the copy of a switched-off Work waiting for a dated autostart; taken is the
    // operation verdict.
    struct Case {
        std::string what;
        std::function<void(shared::Block&)> change;
        bool taken;
    };
    // Worked cases: starting early, or adding a password, a timed lock ahead or an armed delay, is
    // taken. Moving the autostart sooner, later or to a passed minute, dropping its lock flag, or
    // removing it is refused; the same date written with leading zeros is taken because dates are
    // compared as values, not text.
    const std::vector<Case> cases = {
        {"started early", [](shared::Block& b) { b.enabled = "true"; }, true},
        {"autostart sooner", [](shared::Block& b) { b.autostart = "time,2026,3,4,15,0,true"; }, false},
        {"autostart a minute sooner", [](shared::Block& b) { b.autostart = "time,2026,3,4,17,59,true"; }, false},
        {"autostart moved to a minute ago", [](shared::Block& b) { b.autostart = "time,2026,3,4,11,59,true"; }, false},
        {"autostart at its date, written with leading zeros",
         [](shared::Block& b) { b.autostart = "time,2026,03,04,18,00,true"; }, true},
        {"autostart later", [](shared::Block& b) { b.autostart = "time,2026,3,4,19,0,true"; }, false},
        {"autostart without its lock flag", [](shared::Block& b) { b.autostart = "time,2026,3,4,18,0,false"; }, false},
        {"autostart removed", [](shared::Block& b) { b.autostart = "none"; }, false},
        {"autostart absent", [](shared::Block& b) { b.autostart.reset(); }, false},
        {"a password lock", [](shared::Block& b) { b.lock = "password"; }, true},
        {"a timed lock ahead", [](shared::Block& b) { b.lock = "2026,3,4,20,0"; }, true},
        {"a timed lock over, which would switch it off", [](shared::Block& b) { b.lock = "2026,3,4,11,0"; }, false},
        {"an armed delay lock", [](shared::Block& b) { b.lock = "delay,10,m,true,none,0,0,0,0,0,0"; }, true},
        {"a delay lock counting down", [](shared::Block& b) { b.lock = "delay,10,m,true,delay,2026,3,4,11,0,0"; },
         false},
    };
    // Every case shares the same arranged state, so only the change differs between verdicts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings before = document();
        // Switched off, Work is held only through its locking autostart, not through a running
        // lock.
        work(before).enabled = "false";
        work(before).autostart = "time,2026,3,4,18,0,true";
        shared::Settings after = before;
        c.change(work(after));
        EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::operation).document.has_value(), c.taken);
    }

    // The page's save of a date come already is refused in the same words.
    shared::Settings before = document();
    // The page is judged by the same rule as an operation, and its refusal names the autostart.
    work(before).enabled = "false";
    work(before).autostart = "time,2026,3,4,18,0,true";
    shared::Settings after = before;
    work(after).autostart = "time,2026,3,4,11,59,true";
    EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::page).refusal,
              "\u201cWork\u201d is locked, so its autostart can't be removed or moved.");
}

// Within a kind a break or budget may only grow stricter; none may be added, and "none" is the
// strictest of all. The same holds for the break of each period.
TEST(LockGuard, ABreakOrBudgetOnlyGrowsStricter) {
    // before and after are whole break texts; each case is applied to Work's own breaks and,
    // separately, to its first period's breaks.
    struct Case {
        std::string before;
        std::string after;
        bool taken;
    };
    // Worked cases: a daily allowance of 30 minutes may drop to 20 or to "none", but not rise to
    // 40 or 1 hour, change its period, or become another kind or a shorter text; a sessions break
    // with a longest session of 20 may not go to 0, since 0 means no longest session, though 0 to
    // 20 is taken; a delay break may not start counting, but may return from counting to none.
    const std::vector<Case> cases = {
        {"allowance,30,m,day,0,0,0", "allowance,20,m,day,0,0,0", true},
        {"allowance,30,m,day,0,0,0", "none", true},
        {"allowance,30,m,day,0,0,0", "allowance,40,m,day,0,0,0", false},
        {"allowance,30,m,day,0,0,0", "allowance,1,h,day,0,0,0", false},
        {"allowance,30,m,day,0,0,0", "allowance,30,m,week,0,0,0", false},
        {"allowance,30,m,day,0,0,0", "allowance,30,m,day,0,4,0", false},
        {"allowance,30,m,day,0,0,0", "25,5", false},
        {"allowance,30,m,day,0,0,0", "allowance,30,m", false},
        {"allowance,30,m,60,0,0,0", "allowance,30,m,120,0,0,0", true},
        {"allowance,30,m,60,0,0,0", "allowance,30,m,30,0,0,0", false},
        {"reward,30,10,day,0,0,0", "reward,45,10,day,0,0,0", true},
        {"reward,30,10,day,0,0,0", "reward,30,20,day,0,0,0", false},
        {"reward,30,10,day,0,0,0", "reward,20,10,day,0,0,0", false},
        {"sessions,3,day,20,0,0,0", "sessions,2,day,10,0,0,0", true},
        {"sessions,3,day,20,0,0,0", "sessions,4,day,20,0,0,0", false},
        {"sessions,3,day,20,0,0,0", "sessions,3,day,30,0,0,0", false},
        {"sessions,3,day,20,0,0,0", "sessions,3,day,0,0,0,0", false},  // 0: no longest session
        {"sessions,3,day,0,0,0,0", "sessions,3,day,20,0,0,0", true},
        {"25,5", "30,5", true},
        {"25,5", "20,5", false},
        {"25,5", "25,10", false},
        {"30", "20", true},
        {"30", "40", false},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d,e", "randomText,a,3,b,none,0,0,0,0,0,0,c,d,e", true},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d,e", "randomText,a,10,b,none,0,0,0,0,0,0,c,d,e", false},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d,e", "randomText,x,5,b,none,0,0,0,0,0,0,c,d,e", false},
        {"randomText,a,5,b,none,0,0,0,0,0,0,c,d,e", "randomText,a,5,b,break,2026,3,4,12,5,0,c,d,e", false},
        {"delay,5,m,15,none,0,0,0,0,0,0", "delay,10,m,15,none,0,0,0,0,0,0", true},
        {"delay,5,m,15,none,0,0,0,0,0,0", "delay,1,m,15,none,0,0,0,0,0,0", false},
        {"delay,5,m,15,none,0,0,0,0,0,0", "delay,5,m,30,none,0,0,0,0,0,0", false},
        {"delay,5,m,15,none,0,0,0,0,0,0", "delay,5,m,15,delay,2026,3,4,12,20,5", false},
        {"delay,5,m,15,delay,2026,3,4,12,20,5", "delay,5,m,15,none,0,0,0,0,0,0", true},
    };
    // Each case starts from a fresh document, with both break texts set to the case's starting
    // value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " to " + c.after);
        shared::Settings before = document();
        // A password lock holds Work so every break edit is judged under the lock.
        work(before).lock = "password";
        work(before).breaks = c.before;
        work(before).schedule[0].breaks = c.before;
        // own true edits Work's breaks, false edits the first period's breaks; the other string
        // stays equal to before, so only one changes per run.
        for (bool own : {true, false}) {
            shared::Settings after = before;
            (own ? work(after).breaks : work(after).schedule[0].breaks) = c.after;
            EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::operation).document.has_value(), c.taken);
        }
    }
}

// A scheduled, locked block: its periods and their order, which decides the break in force, may
// not be loosened.
TEST(LockGuard, AScheduledBlockKeepsItsPeriodsAndWhichOfThemDecides) {
    shared::Settings before = document();
    work(before).type = "scheduled";
    work(before).lock = "password";
    work(before).breaks = "allowance,60,m,day,0,0,0";  // not in force while it is scheduled
    // The later of two overlapping periods decides which break applies.
    work(before).schedule = {period("3,9,0", "3,17,0", "allowance,30,m,day,0,0,0"), period("3,12,0", "3,13,0")};
    // Gives the second period an id of its own, so the two periods remain distinct entries when
    // they are swapped below.
    work(before).schedule[1].id = "1";
    struct Case {
        std::string what;
        std::function<void(shared::Block&)> change;
        bool taken;
    };
    // Worked cases: swapping the periods is refused, since the later one decides; a time written
    // with a leading zero is no change; going continuous is taken only with no break, as its own
    // 60-minute allowance is larger than the period's 30; an added overlapping period without a
    // break is taken, an unplaceable one with a break is refused, one running past the week's end
    // is taken.
    const std::vector<Case> cases = {
        {"periods reordered", [](shared::Block& b) { std::swap(b.schedule[0], b.schedule[1]); }, false},
        {"the same times, one written with a leading zero",
         [](shared::Block& b) { b.schedule[0].startTime = "3,09,0"; }, true},
        {"the deciding period removed", [](shared::Block& b) { b.schedule.pop_back(); }, false},
        {"made continuous with no break",
         [](shared::Block& b) {
             b.type = "continuous";
             b.breaks = "none";
         },
         true},
        {"made continuous with its own larger allowance", [](shared::Block& b) { b.type = "continuous"; }, false},
        {"an overlapping period without a break at the end",
         [](shared::Block& b) { b.schedule.push_back(period("3,8,0", "3,18,0")); }, true},
        {"an unplaceable period with a break",
         [](shared::Block& b) { b.schedule.push_back(period("9,9,0", "9,17,0", "30")); }, false},
        {"a period with a break past the week's end",
         [](shared::Block& b) { b.schedule.push_back(period("6,20,0", "0,0,0", "30")); }, true},
    };
    // Each case copies the shared before, so they all judge against the same scheduled block.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings after = before;
        c.change(work(after));
        EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::page).document.has_value(), c.taken);
    }
}

// Each authority may make only the weakening it stands for: a proven password switches off, the
// breaks authority starts a break, the pause authority pauses, and the page may end a pause.
TEST(LockGuard, EachAuthorityMayMakeOnlyItsOwnWeakening) {
    shared::Settings before = document();
    work(before).lock = "password";
    work(before).breaks = "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e";

    // Switching Work off with its start time set is taken from an operation only when the block
    // password was proven.
    shared::Settings stopped = before;
    work(stopped).enabled = "false";
    work(stopped).startTime = "2026,3,4,12,0";
    const shared::Openings password = shared::Opening::blockPassword;
    EXPECT_TRUE(lockGuard(before, stopped, noon(), ChangeAuthority::operation, password).document);
    EXPECT_FALSE(lockGuard(before, stopped, noon(), ChangeAuthority::operation).document);
    // Proving the password opens only the switch-off: emptying the websites at the same time is
    // still refused.
    shared::Settings stoppedAndEmptied = stopped;
    work(stoppedAndEmptied).web.clear();
    EXPECT_FALSE(lockGuard(before, stoppedAndEmptied, noon(), ChangeAuthority::operation, password).document);

    // Starting the random-text break is taken only from the breaks authority; an operation may not
    // do it.
    shared::Settings onBreak = before;
    work(onBreak).breaks = "randomText,a,5,b,break,2026,3,4,12,5,5,c,d,e";
    EXPECT_TRUE(lockGuard(before, onBreak, noon(), ChangeAuthority::breaks).document);
    EXPECT_FALSE(lockGuard(before, onBreak, noon(), ChangeAuthority::operation).document);
    // A break started with changed values as well is more than starting the configured break, so
    // even the breaks authority refuses it.
    shared::Settings longerBreak = onBreak;
    work(longerBreak).breaks = "randomText,a,50,b,break,2026,3,4,12,50,5,c,d,e";
    EXPECT_FALSE(lockGuard(before, longerBreak, noon(), ChangeAuthority::breaks).document);

    // A pause is the pause authority's alone; an operation is refused even with the block password
    // proven.
    shared::Settings paused = before;
    paused.additional.paused = "2026,3,4,12,10,5";
    EXPECT_TRUE(lockGuard(before, paused, noon(), ChangeAuthority::pause).document);
    EXPECT_FALSE(lockGuard(before, paused, noon(), ChangeAuthority::operation, password).document);
    shared::Settings resumed = before;
    // before gets its pause only after resumed was copied, so the page is judged on ending a pause
    // that is in force.
    before.additional.paused = "2026,3,4,12,10,5";
    resumed.additional.paused = "false";
    EXPECT_TRUE(lockGuard(before, resumed, noon(), ChangeAuthority::page).document);
}

// Each lock opens only the way it promises: what the requester proved switches a block off only
// where that opens its lock.
TEST(LockGuard, AHeldBlockIsSwitchedOffOnlyByWhatOpensItsLock) {
    using shared::Opening;
    // lock is Work's lock before; proven is what the requester showed; taken applies to both an
    // operation and the page.
    struct Case {
        std::string lock;
        shared::Openings proven;
        bool taken;
    };
    // Each lock opens only with its own proof: the block password, the settings password or the
    // random text. A restart lock and a timed lock open with nothing the requester can prove here.
    const std::vector<Case> cases = {
        {"password", Opening::blockPassword, true},     {"password", Opening::settingsPassword, false},
        {"spassword", Opening::settingsPassword, true}, {"spassword", Opening::blockPassword, false},
        {"randomText", Opening::randomText, true},      {"randomText", Opening::blockPassword, false},
        {"restart", Opening::blockPassword, false},     {"2026,3,4,13,0", Opening::blockPassword, false},
    };
    // The only change is switching Work off, so the verdict rests on whether the proof opens the
    // lock.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        shared::Settings before = document();
        work(before).lock = c.lock;
        shared::Settings after = before;
        work(after).enabled = "false";
        EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::operation, c.proven).document.has_value(), c.taken);
        EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::page, c.proven).document.has_value(), c.taken);
    }
}

// A lock that holds until a set time (a device block's timer, a timed lock) takes no lock that some
// person could open sooner, whatever path the change comes by.
TEST(LockGuard, ATimedHoldTakesNoLockThatOpensSooner) {
    // change edits the device block added below; taken holds for both the page and an operation.
    struct Case {
        std::string what;
        std::function<void(shared::Block&)> change;
        bool taken;
    };
    // Any lock someone could open before the timer ends is refused: a password, the settings
    // password, random text, an armed delay or a restart. A window, the schedule, a later timer,
    // or a password with no lock using it is taken.
    const std::vector<Case> cases = {
        {"a password", [](shared::Block& b) { b.lock = "password"; }, false},
        {"the settings password", [](shared::Block& b) { b.lock = "spassword"; }, false},
        {"random text", [](shared::Block& b) { b.lock = "randomText"; }, false},
        {"an armed delay", [](shared::Block& b) { b.lock = "delay,1,h,false,none,0,0,0,0,0,0"; }, false},
        {"a restart", [](shared::Block& b) { b.lock = "restart"; }, false},
        {"a time window", [](shared::Block& b) { b.lock = "window"; }, true},
        {"its schedule", [](shared::Block& b) { b.lock = "schedule"; }, true},
        {"a later timer", [](shared::Block& b) { b.timer = "2026,3,4,14,0"; }, true},
        {"a new password only, with no lock", [](shared::Block& b) { b.password = "known"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings before = document();
        // A block under a prefixed key, built from makeDefaultBlock and switched on with no lock;
        // only its timer holds it.
        before.blocks["Frostlock,Dev"] = shared::makeDefaultBlock();
        auto& device = before.blocks.at("Frostlock,Dev");
        device.enabled = "true";
        device.lock = "none";
        device.timer = "2026,3,4,13,0";
        device.apps = {"frostlock:lock"};
        // Both paths must give the same verdict, since the hold does not depend on how the change
        // arrives.
        for (auto authority : {ChangeAuthority::page, ChangeAuthority::operation}) {
            shared::Settings after = before;
            c.change(after.blocks.at("Frostlock,Dev"));
            EXPECT_EQ(lockGuard(before, after, noon(), authority).document.has_value(), c.taken);
        }
    }
}

// A dated autostart that locks holds its block until its date, running or not: a start does not
// undo it, and only switching the block off (which it then holds again) stays allowed.
TEST(LockGuard, ALockingAutostartHoldsARunningBlockButForItsStop) {
    // Work runs unlocked except for a dated autostart with its lock flag set.
    shared::Settings before = document();
    work(before).autostart = "time,2026,3,5,9,0,true";
    // A precondition: lockHolds must already count the autostart as a hold on the running block,
    // or the cases below would test nothing.
    ASSERT_TRUE(shared::lockHolds("Work", work(before), noon()));
    struct Case {
        std::string what;
        std::function<void(shared::Block&)> change;
        bool taken;
    };
    // Only switching off, adding a website or adding a password lock is taken; removing or moving
    // the autostart sooner, removing websites, or an exception for every address ("*") is refused.
    const std::vector<Case> cases = {
        {"switched off", [](shared::Block& b) { b.enabled = "false"; }, true},
        {"its autostart removed", [](shared::Block& b) { b.autostart = "none"; }, false},
        {"its autostart sooner", [](shared::Block& b) { b.autostart = "time,2026,3,4,13,0,true"; }, false},
        {"its websites removed", [](shared::Block& b) { b.web.clear(); }, false},
        {"every address excepted", [](shared::Block& b) { b.exceptions.push_back("*"); }, false},
        {"a website added", [](shared::Block& b) { b.web.push_back("more.example"); }, true},
        {"a password lock where there was none", [](shared::Block& b) { b.lock = "password"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings after = before;
        c.change(work(after));
        EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::operation).document.has_value(), c.taken);
    }
    // After switching off, lockHolds still holds, so the block stays protected until its autostart
    // date.
    shared::Settings stopped = before;
    work(stopped).enabled = "false";
    EXPECT_TRUE(shared::lockHolds("Work", work(stopped), noon()));
}

// Where the settings password locks new blocks, every website & app block added by any path gets its
// lock, and a block's lock of it changes only with it.
TEST(LockGuard, TheSettingsPasswordLocksNewBlocksAndKeepsItsLocks) {
    shared::Settings before = document();  // a settings password that guards "lock"
    shared::Settings added = before;
    // Work aside, two blocks are added: one asking for a password lock, and one under a prefixed
    // name with no lock.
    added.blocks["New"] = shared::makeDefaultBlock();
    added.blocks["New"].lock = "password";
    added.blocks["Frostlock,Night"] = shared::makeDefaultBlock();
    auto decision = lockGuard(before, added, noon(), ChangeAuthority::page);
    ASSERT_TRUE(decision.document);
    // The added block's password lock is replaced by the settings password's lock; the prefixed
    // block keeps "none".
    EXPECT_EQ(decision.document->blocks.at("New").lock, "spassword");
    EXPECT_EQ(decision.document->blocks.at("Frostlock,Night").lock, "none");

    // Work is off and locked with the settings password, so nothing but the settings password can
    // change that lock.
    work(before).enabled = "false";
    work(before).lock = "spassword";
    // Every other lock, even a stricter timed one, is refused from both paths without proof and
    // taken from the page once the settings password is proven.
    for (const std::string lock : {"none", "password", "2026,3,4,13,0"}) {
        SCOPED_TRACE(lock);
        shared::Settings after = before;
        work(after).lock = lock;
        EXPECT_FALSE(lockGuard(before, after, noon(), ChangeAuthority::page).document);
        EXPECT_FALSE(lockGuard(before, after, noon(), ChangeAuthority::operation).document);
        EXPECT_TRUE(
            lockGuard(before, after, noon(), ChangeAuthority::page, shared::Opening::settingsPassword).document);
    }
    // Where it does not guard "lock", a stopped block's lock is the user's to change.
    before.settings.passwordStrict = "newwebs";
    shared::Settings after = before;
    work(after).lock = "none";
    EXPECT_TRUE(lockGuard(before, after, noon(), ChangeAuthority::page).document);
    after.blocks["New"] = shared::makeDefaultBlock();
    // Dereferences the document directly, so this also requires the change to be taken.
    EXPECT_EQ(lockGuard(before, after, noon(), ChangeAuthority::page).document->blocks.at("New").lock, "none");
}

// No lock is set up that an empty password opens, on any path; a block that stands so already keeps
// its lock through other changes, to be opened by an empty password.
TEST(LockGuard, NoLockIsSetUpBehindAnEmptyPassword) {
    using Change = std::function<void(shared::Settings&)>;
    // Each Change is a whole-document edit, used either to arrange the document in force or as the
    // proposed change.
    const Change noSettingsPassword = [](shared::Settings& s) {
        s.settings.password = "";
        s.settings.passwordStrict = "false";
    };
    // A password lock on Other with an empty password: an empty entry would open it.
    const Change emptyPasswordLock = [](shared::Settings& s) {
        s.blocks.at("Other").lock = "password";
        s.blocks.at("Other").password = "";
    };
    const Change settingsPasswordLock = [](shared::Settings& s) { s.blocks.at("Other").lock = "spassword"; };
    // Arranges nothing, leaving document() as it is, with its settings password in force.
    const Change both = [](shared::Settings&) {};
    struct Case {
        std::string what;
        Change arrange;  // the document in force
        Change change;
        std::string refusal;  // empty: taken
    };
    const std::string emptyPassword = "\u201cOther\u201d can't be locked with an empty password.";
    const std::string noneSet = "\u201cOther\u201d can't be locked with the settings password while none is set.";
    // Worked cases: setting up or starting behind an empty password, or behind the settings
    // password's lock while none is set, is refused; a block already standing so keeps its lock
    // through other edits; the settings password can't be cleared while a block is set to lock
    // with it.
    const std::vector<Case> cases = {
        {"a password lock without its password", both, emptyPasswordLock, emptyPassword},
        {"a password lock with its password", both,
         [](shared::Settings& s) {
             s.blocks.at("Other").lock = "password";
             s.blocks.at("Other").password = "p";
         },
         ""},
        {"started behind a password lock without its password", emptyPasswordLock,
         [](shared::Settings& s) { s.blocks.at("Other").enabled = "true"; }, emptyPassword},
        {"a block that stands behind one changed otherwise", emptyPasswordLock,
         [](shared::Settings& s) { s.blocks.at("Other").web.push_back("more.example"); }, ""},
        {"a new block behind an empty password", noSettingsPassword,
         [](shared::Settings& s) {
             s.blocks["New"] = shared::makeDefaultBlock();
             s.blocks["New"].lock = "password";
         },
         "\u201cNew\u201d can't be locked with an empty password."},
        {"the settings password's lock while none is set", noSettingsPassword, settingsPasswordLock, noneSet},
        {"started behind the settings password's lock while none is set",
         [&](shared::Settings& s) {
             noSettingsPassword(s);
             settingsPasswordLock(s);
         },
         [](shared::Settings& s) { s.blocks.at("Other").enabled = "true"; }, noneSet},
        {"a block that stands behind it changed otherwise",
         [&](shared::Settings& s) {
             noSettingsPassword(s);
             settingsPasswordLock(s);
         },
         [](shared::Settings& s) { s.blocks.at("Other").web.push_back("more.example"); }, ""},
        {"the settings password taken from a block that is off and locked with it", settingsPasswordLock,
         [](shared::Settings& s) { s.settings.password = ""; },
         "The settings password can't be removed while \u201cOther\u201d is set to lock with it. Choose another lock "
         "first."},
        {"the settings password taken away while no block is locked with it",
         [](shared::Settings& s) { s.settings.passwordStrict = "false"; },
         [](shared::Settings& s) { s.settings.password = ""; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings before = document();
        work(before).enabled = "false";  // nothing is held, so only this rule judges
        // The arrangement runs on the switched-off document, so it may itself set up an
        // empty-password lock that the guard never judged.
        c.arrange(before);
        shared::Settings after = before;
        c.change(after);
        for (auto authority : {ChangeAuthority::page, ChangeAuthority::operation}) {
            // The settings password is proven on every call, so no refusal here comes from a lock
            // holding; only the empty-password rule decides.
            const auto decision = lockGuard(before, after, noon(), authority, shared::Opening::settingsPassword);
            // Both the words and the outcome are checked; an empty expected refusal means the
            // change must be taken.
            EXPECT_EQ(decision.refusal, c.refusal);
            EXPECT_EQ(decision.document.has_value(), c.refusal.empty());
        }
    }
}

// A block renamed by a change is no new block: where the settings password locks new blocks, it keeps
// its own lock, and its lock of the settings password changes under its new name only with it.
TEST(LockGuard, ARenamedBlockKeepsItsLockAndOnlyANewBlockTakesTheSettingsPasswords) {
    shared::Settings before = document();  // a settings password that guards "lock"
    // Other starts with a random-text lock, distinct from the settings password's lock new blocks
    // receive.
    before.blocks.at("Other").lock = "randomText";
    // Copies Other under each given name and removes Other unless keepOld is set, giving the after
    // document for a rename.
    const auto renamed = [&](std::initializer_list<std::string> names, bool keepOld = false) {
        shared::Settings after = before;
        for (const auto& name : names) after.blocks[name] = before.blocks.at("Other");
        if (!keepOld) after.blocks.erase("Other");
        return after;
    };
    struct Case {
        std::string what;
        shared::Settings after;
        // Maps each new name to the old name the change says it came from.
        Renames renames;
        std::map<std::string, std::string> locks;
    };
    // Only a single rename from an existing block that is then gone keeps its lock. With no rename
    // said, a source that stays, one source split into two, or a source that does not exist, each
    // new name counts as new and takes "spassword".
    const std::vector<Case> cases = {
        {"renamed", renamed({"Renamed"}), {{"Renamed", "Other"}}, {{"Renamed", "randomText"}}},
        {"a new name with no rename said", renamed({"Renamed"}), {}, {{"Renamed", "spassword"}}},
        {"a rename from a block that stays",
         renamed({"Renamed"}, true),
         {{"Renamed", "Other"}},
         {{"Renamed", "spassword"}, {"Other", "randomText"}}},
        {"two names from one block",
         renamed({"One", "Two"}),
         {{"One", "Other"}, {"Two", "Other"}},
         {{"One", "spassword"}, {"Two", "spassword"}}},
        {"a rename from no block", renamed({"Renamed"}), {{"Renamed", "Gone"}}, {{"Renamed", "spassword"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No openings are proven, so any lock kept or given here comes from the rename rule alone.
        const auto decision = lockGuard(before, c.after, noon(), ChangeAuthority::page, {}, c.renames);
        ASSERT_TRUE(decision.document) << decision.refusal;
        for (const auto& [name, lock] : c.locks) EXPECT_EQ(decision.document->blocks.at(name).lock, lock) << name;
    }

    // Other is now locked with the settings password, so its lock follows it under the new name.
    before.blocks.at("Other").lock = "spassword";
    shared::Settings unlocked = renamed({"Renamed"});
    unlocked.blocks.at("Renamed").lock = "none";
    const Renames rename = {{"Renamed", "Other"}};
    // Unlocking under the new name is refused without the settings password, and the refusal uses
    // the new name.
    EXPECT_EQ(lockGuard(before, unlocked, noon(), ChangeAuthority::page, {}, rename).refusal,
              "\u201cRenamed\u201d is locked with the settings password, so its lock can't be changed without it.");
    EXPECT_TRUE(
        lockGuard(before, unlocked, noon(), ChangeAuthority::page, shared::Opening::settingsPassword, rename).document);
}

// Starting a countdown is the one change of a delay lock's state made outside the engine: its
// authority takes an armed countdown of a running block, ending exactly the lock's own delay from
// now, and nothing else with it.
TEST(LockGuard, TheCountdownAuthorityOnlyStartsAnArmedCountdownForTheLocksOwnDelay) {
    // armed is a delay lock not yet counting; started is the same 10-minute lock counting down
    // from noon().
    const std::string armed = "delay,10,m,false,none,0,0,0,0,0,0";
    const std::string started = "delay,10,m,false,delay,2026,3,4,12,10,5";
    using Change = std::function<void(shared::Settings&)>;
    // lockedAs builds a change that sets only Work's lock; startedAnd starts the countdown and
    // then applies one more edit.
    auto lockedAs = [](std::string lock) -> Change { return [lock](shared::Settings& s) { work(s).lock = lock; }; };
    auto startedAnd = [&](Change also) -> Change {
        return [=](shared::Settings& s) {
            work(s).lock = started;
            also(s);
        };
    };
    struct Case {
        std::string what;
        std::string lock;  // before
        bool running;
        Change change;
        bool taken;
    };
    // Only starting an armed countdown of a running block, ending exactly its own delay after
    // noon(), is taken. An end off by one in the last field, an unlocked state, a shorter delay, a
    // changed flag, a restart, a stopped block, a non-delay lock, or any edit alongside is
    // refused, even a stricter one.
    const std::vector<Case> cases = {
        {"started", armed, true, lockedAs(started), true},
        {"started, in hours", "delay,2,h,true,none,0,0,0,0,0,0", true, lockedAs("delay,2,h,true,delay,2026,3,4,14,0,5"),
         true},
        {"started, in seconds", "delay,90,s,false,none,0,0,0,0,0,0", true,
         lockedAs("delay,90,s,false,delay,2026,3,4,12,1,35"), true},
        {"ending a second early", armed, true, lockedAs("delay,10,m,false,delay,2026,3,4,12,10,4"), false},
        {"ending a second late", armed, true, lockedAs("delay,10,m,false,delay,2026,3,4,12,10,6"), false},
        {"ended at once", armed, true, lockedAs("delay,10,m,false,unlocked,0,0,0,0,0,0"), false},
        {"with a shorter delay", armed, true, lockedAs("delay,1,m,false,delay,2026,3,4,12,1,5"), false},
        {"switching the block off when over", armed, true, lockedAs("delay,10,m,true,delay,2026,3,4,12,10,5"), false},
        {"restarted while counting down", "delay,10,m,false,delay,2026,3,4,12,5,0", true, lockedAs(started), false},
        {"of a block that is not running", armed, false, lockedAs(started), false},
        {"of a lock that is no delay lock", "password", true, lockedAs(started), false},
        {"with a website removed", armed, true, startedAnd([](shared::Settings& s) { work(s).web.pop_back(); }), false},
        {"with the block switched off", armed, true, startedAnd([](shared::Settings& s) { work(s).enabled = "false"; }),
         false},
        {"with another block made stricter", armed, true,
         startedAnd([](shared::Settings& s) { s.blocks.at("Other").web.push_back("more.example"); }), false},
        {"with an option relaxed", armed, true,
         startedAnd([](shared::Settings& s) { s.settings.blockCharity = "false"; }), false},
        {"with a pause", armed, true, startedAnd([](shared::Settings& s) { s.additional.paused = "2026,3,4,12,10,5"; }),
         false},
        {"not started, a website added instead", armed, true,
         [](shared::Settings& s) { work(s).web.push_back("more.example"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::Settings before = document();
        work(before).lock = c.lock;
        // running false switches Work off before the change, so a countdown started on a stopped
        // block can be refused.
        if (!c.running) work(before).enabled = "false";
        shared::Settings after = before;
        c.change(after);
        // The countdown authority alone is used, so every refusal must use its single wording.
        const auto decision = lockGuard(before, after, noon(), ChangeAuthority::countdown);
        EXPECT_EQ(decision.document.has_value(), c.taken) << decision.refusal;
        if (c.taken) {
            // A taken countdown is stored exactly as proposed, with no page rewriting.
            EXPECT_EQ(*decision.document, after);
        } else {
            EXPECT_EQ(decision.refusal,
                      "Only the countdown of a delay lock can be started this way, with the delay the lock has.");
        }
    }
}

// The page holds the fields the engine keeps only as they were when it read them: they come from
// the stored document, so a stale or crafted copy neither undoes nor starts anything.
TEST(LockGuard, ThePageNeverSetsWhatTheEngineKeeps) {
    // before has every engine-owned value set: a counting delay, a timer, a pomodoro time, a
    // running break, a counting period break, a user list and an update flag.
    shared::Settings before = document();
    work(before).lock = "delay,10,m,false,delay,2026,3,4,12,10,5";
    work(before).timer = "2026,3,4,13,0";
    work(before).pomodoroTime = "2026,3,4,11,0";
    work(before).breaks = "randomText,a,5,b,break,2026,3,4,12,5,5,c,d,e";
    work(before).schedule[0].breaks = "delay,5,m,15,delay,2026,3,4,12,20,5";
    before.additional.users = {"tester"};
    before.additional.updateAvailable = "true";

    // The page's copy clears or resets all of those, lengthens the delay while marking it
    // unlocked, renumbers the period, and adds a website.
    shared::Settings page = before;
    work(page).startTime = "";
    work(page).timer = "";
    work(page).pomodoroTime = "";
    work(page).lock = "delay,20,m,false,unlocked,0,0,0,0,0,0";
    work(page).breaks = "randomText,a,5,b,none,0,0,0,0,0,0,c,d,e";
    work(page).schedule[0] = period("3,9,0", "3,17,0", "delay,5,m,15,none,0,0,0,0,0,0");
    work(page).schedule[0].id = "7";
    work(page).web.push_back("more.example");
    page.additional.users = {};
    page.additional.updateAvailable = "false";

    auto decision = lockGuard(before, page, noon(), ChangeAuthority::page);
    ASSERT_TRUE(decision.document) << decision.refusal;
    // Only what the page may set is taken: the longer delay with its countdown state from before,
    // the period's new id, and the added website; everything the engine keeps comes from before.
    shared::Settings expected = before;
    work(expected).lock = "delay,20,m,false,delay,2026,3,4,12,10,5";
    work(expected).schedule[0].id = "7";
    work(expected).web.push_back("more.example");
    EXPECT_EQ(*decision.document, expected);

    // The same from an operation is a started countdown and a lock ended early.
    EXPECT_FALSE(lockGuard(before, page, noon(), ChangeAuthority::operation).document);
}

// An entry ending in a backslash is refused when added to websites or exceptions, whether or not
// the block is locked.
TEST(LockGuard, AnEntryEndingInABackslashIsNeverAdded) {
    for (bool locked : {false, true}) {
        shared::Settings before = document();
        if (locked) work(before).lock = "password";
        // Member pointers let the same loop try both of Work's lists.
        for (auto list : {&shared::Block::web, &shared::Block::exceptions}) {
            shared::Settings after = before;
            (work(after).*list).push_back("example.com\\");
            auto decision = lockGuard(before, after, noon(), ChangeAuthority::operation);
            EXPECT_FALSE(decision.document);
            // Only the website refusal is pinned; on a locked block, adding an exception is
            // refused first in other words.
            if (list == &shared::Block::web) {
                EXPECT_EQ(decision.refusal,
                          "\u201cexample.com\\\u201d can't be added to \u201cWork\u201d: "
                          "an entry can't end in a backslash.");
            }
        }
        shared::Settings added = before;
        added.blocks["New"] = shared::makeDefaultBlock();
        // One good and one bad entry: a single entry ending in a backslash is enough to refuse the
        // new block.
        added.blocks["New"].web = {"a\\b", "c\\"};
        EXPECT_FALSE(lockGuard(before, added, noon(), ChangeAuthority::page).document);
    }
    // One that is there already stays, as do entries with a backslash elsewhere.
    shared::Settings before = document();
    // An entry already stored ending in a backslash does not block other changes, and a backslash
    // inside an entry is allowed.
    work(before).web.push_back("old\\");
    shared::Settings after = before;
    work(after).web.push_back("a\\b");
    EXPECT_TRUE(lockGuard(before, after, noon(), ChangeAuthority::page).document);
}

// What a change of a list added or removed is judged as sets of its entries, however the list
// was changed: at the end, in the middle, reordered whole. A copy of an entry listed twice is no
// removal, an entry moved is neither, and an entry in another form is another entry.
TEST(LockGuard, AListsAddedAndRemovedEntriesAreJudgedAsSets) {
    using Texts = std::vector<std::string>;
    // Builds count distinct site names, numbered from zero.
    const auto sites = [](int count) {
        Texts sites;
        for (int i = 0; i < count; ++i) sites.push_back("site" + std::to_string(i) + ".example");
        return sites;
    };
    const auto reversed = [](Texts list) {
        std::reverse(list.begin(), list.end());
        return list;
    };
    // with inserts at a position and without erases at one, each working on a copy, so cases can
    // stack them.
    const auto with = [](Texts list, std::size_t at, std::string entry) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
        return list;
    };
    const auto without = [](Texts list, std::size_t at) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        return list;
    };
    // 600 entries, so removals and insertions can be placed at the start, the middle or the end.
    const Texts many = sites(600);
    // news.example appears twice, so removing one copy still leaves the entry in the set.
    const Texts twice{"news.example", "video.example", "news.example"};
    const std::string noWebsite = "\u201cWork\u201d is locked, so its websites can't be removed.";
    const std::string noApp =
        "\u201cWork\u201d is locked, so its applications, folders, files and titles can't be removed.";
    const std::string noException = "\u201cWork\u201d is locked, so no exception can be added to it.";
    const std::string noBackslash =
        "\u201cend\\\u201d can't be added to \u201cWork\u201d: an entry can't end in a backslash.";
    struct Case {
        std::string what;
        shared::TextList shared::Block::*list;
        Texts before;
        Texts after;
        std::string refusedLocked;  // empty where taken
        std::string refusedOpen;
    };
    const std::vector<Case> cases = {
        {"a website added", &shared::Block::web, many, with(many, 600, "new.example"), "", ""},
        {"a website removed", &shared::Block::web, many, without(many, 300), noWebsite, ""},
        {"one copy of a website listed twice removed", &shared::Block::web, twice, without(twice, 2), "", ""},
        {"both copies removed", &shared::Block::web, twice, {"video.example"}, noWebsite, ""},
        {"a website removed and added again", &shared::Block::web, many, with(without(many, 5), 599, many[5]), "", ""},
        {"a website in another form in place of one",
         &shared::Block::web,
         twice,
         {"www.news.example", "video.example"},
         noWebsite,
         ""},
        {"the websites reordered", &shared::Block::web, many, reversed(many), "", ""},
        {"the websites reordered and one removed", &shared::Block::web, many, without(reversed(many), 17), noWebsite,
         ""},
        {"a website added in the middle", &shared::Block::web, many, with(many, 300, "new.example"), "", ""},
        {"a website ending in a backslash added in the middle", &shared::Block::web, many,
         with(reversed(many), 300, "end\\"), noBackslash, noBackslash},
        {"a website ending in a backslash listed again", &shared::Block::web, with(many, 0, "end\\"),
         reversed(with(many, 0, "end\\")), "", ""},
        {"an application removed", &shared::Block::apps, {"title:Inbox", "title:Mail"}, {"title:Mail"}, noApp, ""},
        {"the applications reordered",
         &shared::Block::apps,
         {"title:Inbox", "title:Mail"},
         {"title:Mail", "title:Inbox"},
         "",
         ""},
        {"an exception added", &shared::Block::exceptions, many, with(many, 600, "new.example/ok"), noException, ""},
        {"an exception removed", &shared::Block::exceptions, many, without(many, 0), "", ""},
        {"the exceptions reordered and one added", &shared::Block::exceptions, many,
         with(reversed(many), 200, "new.example/ok"), noException, ""},
        {"the exceptions reordered and one listed again", &shared::Block::exceptions, many,
         with(reversed(many), 0, many[3]), "", ""},
        {"an exception ending in a backslash added",
         &shared::Block::exceptions,
         {},
         {"end\\"},
         noException,
         noBackslash},
    };
    // Every case runs open and locked; the open run must give refusedOpen, which is empty except
    // for backslash entries.
    for (const auto& c : cases) {
        for (const bool locked : {false, true}) {
            SCOPED_TRACE(c.what + (locked ? ", locked" : ", open"));
            shared::Settings before = document();
            if (locked) work(before).lock = "password";
            // The starting list is written through the case's member pointer, so one loop serves
            // websites, applications and exceptions.
            work(before).*c.list = c.before;
            shared::Settings after = before;
            work(after).*c.list = c.after;
            for (auto authority : {ChangeAuthority::page, ChangeAuthority::operation}) {
                // An empty refusal means taken, so comparing the text checks the verdict and the
                // words at once.
                EXPECT_EQ(lockGuard(before, after, noon(), authority).refusal,
                          locked ? c.refusedLocked : c.refusedOpen);
            }
        }
    }
}

// Numbers at the edge of what a stored document may hold: asking what a held lock may become
// makes each setting one longer, and must not run past the largest number.
TEST(LockLeeway, ALockSettingAtTheLargestNumberIsAskedWithoutRunningPastIt) {
    // The largest value of a signed 64-bit integer.
    const std::string largest = "9223372036854775807";
    struct Case {
        std::string lock;
        std::string randomTextLength;
    };
    // A schedule lead time, a delay length and a random-text length, each at the largest number.
    const std::vector<Case> cases{
        {"schedule," + largest, "30"},
        {"delay," + largest + ",m,true,none,0,0,0,0,0,0", "30"},
        {"randomText", largest},
    };
    for (const auto& c : cases) {
        shared::Settings settings = document();
        // A local reference named work, hiding the helper of the same name for the rest of the
        // loop body.
        shared::Block& work = settings.blocks.at("Work");
        work.lock = c.lock;
        work.randomTextLength = c.randomTextLength;
        // A precondition: each lock must hold Work at noon(), or lockLeeway would have nothing to
        // answer.
        ASSERT_TRUE(shared::lockHolds("Work", work, noon())) << c.lock;
        const LockLeeway leeway = lockLeeway(settings, "Work", noon());
        // Asking must still yield at least one kind the lock may become, rather than failing on
        // the number.
        EXPECT_FALSE(leeway.kinds.empty()) << c.lock;
    }
}

}  // namespace
}  // namespace stillmoor::engine
