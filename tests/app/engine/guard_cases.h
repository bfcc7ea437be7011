/*
 * Supplies a fixed local instant, a base settings document with a "Work" block and an "Other"
 * block, and two tables built on that document. The variants table mutates one block into a state
 * that is or is not locked at that instant. The changes table mutates a whole document, mostly
 * through work(). A caller applies a variant to the "Work" block of document() and then one
 * change, and compares the outcome with `locked` and `weakens`. Both tables are function-local
 * statics returned by const reference, so every caller sees the same entries in the same order.
 * Several changes assume the base shape: pop_back needs a non-empty web list, and schedule[0]
 * needs the one period document() gives.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shared/settings.h"
#include "tests/shared/local_time.h"

// The lock guard's table of cases: a document with a block in each way it counts as locked (or
// not) at noon, and changes of it that weaken a locked block or do not. The guard's own tests judge
// them, and the settings page's saves are run through them both ways a save comes.
namespace stillmoor::testing::guard_cases {

// Wednesday 4 March 2026, noon, in Berlin (the tests' zone).
inline Date noon() { return localTime(2026, 3, 4, 12, 0, 5); }

// Builds a schedule period with id "0" and the given times; breaks default to "none", so a period
// carries no break unless one is passed.
inline shared::Schedule period(std::string start, std::string end, std::string breaks = "none") {
    return shared::Schedule{"0", std::move(start), std::move(end), std::move(breaks)};
}

// The block every case starts from: running all the time, with websites, an application, an
// exception and a period of its schedule today (a schedule lock reads it), and options that
// make blocking stricter.
inline shared::Settings document() {
    shared::Block block = shared::makeDefaultBlock();
    // Switched on, so the switched-off variants and the "switched off" change each differ from the
    // base.
    block.enabled = "true";
    // No autostart, so the only variant that counts a switched-off block as locked sets one
    // itself.
    block.autostart = "none";
    // The start is earlier the same day than noon().
    block.startTime = "2026,3,4,8,0";
    // No lock in the base, so "running without a lock" needs no edit, and each locked variant sets
    // its own.
    block.lock = "none";
    // Both start false, so the two "switched off when…" changes flip them, while "kept on when its
    // lock ends" leaves the document as it was.
    block.lockUnblock = "false";
    block.restartUnblock = "false";
    // A non-empty password, so the password lock variants have a password to be held by.
    block.password = "secret";
    // The window holds noon, so a window lock counts as locked until a variant moves the window's
    // start past noon.
    block.window = "lock@9,0@17,0";
    // Every account, so "fewer accounts" narrows it, and "more accounts" leaves `users` as it was.
    block.users = "all";
    // Two sites, so pop_back in "a website removed" leaves one and differs from "every website
    // removed".
    block.web = {"news.example", "video.example"};
    // One exception, so "an exception removed" has something to clear.
    block.exceptions = {"news.example/weather"};
    block.apps = {"app:Game.app:com.example.game"};
    // Exactly one period; the changes that move, break or renumber it index schedule[0].
    block.schedule = {period("3,9,0", "3,17,0")};
    shared::Settings settings;
    settings.blocks["Work"] = block;
    // A second block that the "another block" changes act on without touching "Work".
    settings.blocks["Other"] = shared::makeDefaultBlock();
    // These options start at their strict settings, so turning each one off is a change that
    // weakens.
    settings.settings.blockCharity = "true";
    settings.settings.blockTaskManager = "true";
    settings.settings.password = "settings secret";
    // With a settings password and `passwordStrict` "lock", the settings password locks new
    // blocks, which is why the added and renamed blocks carry "spassword".
    settings.settings.passwordStrict = "lock";
    return settings;
}

// Each way a block counts as locked at noon, and some in which it does not.
struct Variant {
    std::string name;
    // Mutates a copy of the base block in place; an empty lambda keeps the base as it is.
    std::function<void(shared::Block&)> make;
    // Whether the block must count as locked at noon() after `make`.
    bool locked;
};
inline const std::vector<Variant>& variants() {
    // Built on the first call only; later calls return the same vector.
    static const std::vector<Variant> all = {
        {"timed lock", [](shared::Block& b) { b.lock = "2026,3,4,13,0"; }, true},
        {"timed end in the timer", [](shared::Block& b) { b.timer = "2026,3,4,13,0"; }, true},
        {"window lock inside its window", [](shared::Block& b) { b.lock = "window"; }, true},
        {"schedule lock in its period", [](shared::Block& b) { b.lock = "schedule"; }, true},
        {"delay lock", [](shared::Block& b) { b.lock = "delay,10,m,false,none,0,0,0,0,0,0"; }, true},
        {"password lock", [](shared::Block& b) { b.lock = "password"; }, true},
        {"settings password lock", [](shared::Block& b) { b.lock = "spassword"; }, true},
        {"random text lock", [](shared::Block& b) { b.lock = "randomText"; }, true},
        {"restart lock", [](shared::Block& b) { b.lock = "restart"; }, true},
        {"switched off, awaiting a locking autostart",
         [](shared::Block& b) {
             // Switched off, yet counted locked: the autostart set here comes at 18:00 the same
             // day, after noon.
             b.enabled = "false";
             b.autostart = "time,2026,3,4,18,0,true";
         },
         true},
        {"scheduled, password lock",
         [](shared::Block& b) {
             b.type = "scheduled";
             // A scheduled block still counts as locked under a password lock, unlike "scheduled
             // without a lock".
             b.lock = "password";
         },
         true},
        {"running without a lock", [](shared::Block&) {}, false},
        {"window lock outside its window",
         [](shared::Block& b) {
             b.lock = "window";
             // Moving the window's start to 14:00 puts noon before it, so the same window lock no
             // longer holds.
             b.window = "lock@14,0@17,0";
         },
         false},
        {"timed lock over", [](shared::Block& b) { b.lock = "2026,3,4,11,0"; }, false},
        {"switched off with a password lock",
         [](shared::Block& b) {
             b.enabled = "false";
             // Without an autostart, a switched-off block is not locked even with a password lock,
             // in contrast with the autostart variant above.
             b.lock = "password";
         },
         false},
        {"scheduled without a lock", [](shared::Block& b) { b.type = "scheduled"; }, false},
    };
    return all;
}

struct Change {
    // A label for the change, used as the trace name.
    std::string what;
    // Acts on the whole document, so it can delete, rename or add blocks and change global
    // settings.
    std::function<void(shared::Settings&)> apply;
    // Whether the change weakens the "Work" block once a locked variant is applied.
    bool weakens;
};

// Uses at(), so a document without "Work" throws std::out_of_range instead of gaining a default
// block as operator[] would.
inline shared::Block& work(shared::Settings& s) { return s.blocks.at("Work"); }

// The changes that read the same whatever the lock; `weakens` is what they do to a locked block.
inline const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        // Weakening.
        {"switched off", [](shared::Settings& s) { work(s).enabled = "false"; }, true},
        {"made scheduled", [](shared::Settings& s) { work(s).type = "scheduled"; }, true},
        {"a website removed", [](shared::Settings& s) { work(s).web.pop_back(); }, true},
        {"every website removed", [](shared::Settings& s) { work(s).web.clear(); }, true},
        {"an application removed", [](shared::Settings& s) { work(s).apps.clear(); }, true},
        {"an exception added", [](shared::Settings& s) { work(s).exceptions.push_back("*"); }, true},
        {"an allowance where there was none", [](shared::Settings& s) { work(s).breaks = "allowance,30,m,day,0,0,0"; },
         true},
        {"a pomodoro break where there was none", [](shared::Settings& s) { work(s).breaks = "25,5"; }, true},
        {"switched off when its lock ends", [](shared::Settings& s) { work(s).lockUnblock = "true"; }, true},
        {"switched off when a restart ends its lock", [](shared::Settings& s) { work(s).restartUnblock = "true"; },
         true},
        {"fewer accounts",
         [](shared::Settings& s) {
             // `users` narrowed to one listed account where it was every account.
             work(s).users = "custom";
             work(s).customUsers = {"tester"};
         },
         true},
        {"an account left out",
         [](shared::Settings& s) {
             // Only `users` differs from the other two account changes; all three give the same
             // single account, so the weakening mark rests on `users` alone.
             work(s).users = "allcustom";
             work(s).customUsers = {"tester"};
         },
         true},
        {"nobody", [](shared::Settings& s) { work(s).users = "nobody"; }, true},
        {"its period removed", [](shared::Settings& s) { work(s).schedule.clear(); }, true},
        {"its period moved", [](shared::Settings& s) { work(s).schedule[0].startTime = "3,10,0"; }, true},
        {"its period given a break",
         [](shared::Settings& s) { work(s).schedule[0].breaks = "allowance,30,m,schedule,0,0,0"; }, true},
        {"a period with a break over it",
         [](shared::Settings& s) {
             // A period from 11:00 to 13:00 covers noon and carries an allowance. The same period
             // without a break, or one with a break on another day, is listed as not weakening.
             work(s).schedule.push_back(period("3,11,0", "3,13,0", "allowance,30,m,day,0,0,0"));
         },
         true},
        {"deleted", [](shared::Settings& s) { s.blocks.erase("Work"); }, true},
        // Under a new name, with the lock the settings password gives every new block here.
        {"renamed",
         [](shared::Settings& s) {
             // The copy must be taken before "Work" is erased; after the erase, work(s) would
             // throw.
             s.blocks["Play"] = work(s);
             // The copy's lock is replaced, so the renamed block does not keep the lock of any
             // variant.
             s.blocks["Play"].lock = "spassword";
             s.blocks.erase("Work");
         },
         true},
        {"paused", [](shared::Settings& s) { s.additional.paused = "2026,3,4,12,10,5"; }, true},
        {"a new settings password", [](shared::Settings& s) { s.settings.password = "known"; }, true},
        {"the settings password guarding less", [](shared::Settings& s) { s.settings.passwordStrict = "false"; }, true},
        {"statistics switched off", [](shared::Settings& s) { s.settings.statsEnabled = "false"; }, true},
        {"pausing allowed", [](shared::Settings& s) { s.settings.blockCharity = "false"; }, true},
        {"a strict option relaxed", [](shared::Settings& s) { s.settings.blockTaskManager = "false"; }, true},
        {"browsers given longer", [](shared::Settings& s) { s.settings.extensionGracePeriod = "120"; }, true},
        // Strengthening, or no matter to a lock.
        {"nothing", [](shared::Settings&) {}, false},
        {"a website added", [](shared::Settings& s) { work(s).web.push_back("more.example"); }, false},
        {"a title added", [](shared::Settings& s) { work(s).apps.push_back("title:Inbox"); }, false},
        {"an exception removed", [](shared::Settings& s) { work(s).exceptions.clear(); }, false},
        {"made continuous", [](shared::Settings& s) { work(s).type = "continuous"; }, false},
        {"kept on when its lock ends",
         [](shared::Settings& s) {
             // Both are already false in document(), so this change leaves the document as it was.
             work(s).lockUnblock = "false";
             work(s).restartUnblock = "false";
         },
         false},
        {"a longer random text", [](shared::Settings& s) { work(s).randomTextLength = "50"; }, false},
        {"more accounts",
         [](shared::Settings& s) {
             // "all" as in document(); only customUsers is filled.
             work(s).users = "all";
             work(s).customUsers = {"tester"};
         },
         false},
        {"a period without a break over it",
         [](shared::Settings& s) { work(s).schedule.push_back(period("3,11,0", "3,13,0")); }, false},
        {"a period with a break on another day",
         [](shared::Settings& s) { work(s).schedule.push_back(period("4,9,0", "4,17,0", "allowance,30,m,day,0,0,0")); },
         false},
        {"its period renumbered", [](shared::Settings& s) { work(s).schedule[0].id = "4"; }, false},
        {"another block deleted", [](shared::Settings& s) { s.blocks.erase("Other"); }, false},
        {"another block's website removed", [](shared::Settings& s) { s.blocks.at("Other").web.clear(); }, false},
        // With the lock the settings password gives every new block here.
        {"a block added",
         [](shared::Settings& s) {
             s.blocks["New"] = shared::makeDefaultBlock();
             // The lock the settings password gives every new block here.
             s.blocks["New"].lock = "spassword";
         },
         false},
        {"a strict option switched on", [](shared::Settings& s) { s.settings.blockTimeChange = "true"; }, false},
        {"browsers given less time", [](shared::Settings& s) { s.settings.extensionGracePeriod = "30"; }, false},
        {"the page's own options", [](shared::Settings& s) { s.settings.theme = "dark"; }, false},
    };
    // The same static vector on every call, so entries keep their order across callers.
    return all;
}

}  // namespace stillmoor::testing::guard_cases
