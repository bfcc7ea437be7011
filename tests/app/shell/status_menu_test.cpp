/*
 * Exercises the status-bar menu made by buildStatusMenu: which blocks it lists and in what order,
 * which start items it enables, and what a click or a confirmation answer does to the stored
 * settings. Each test puts a settings document in place through the fake shell, opens the menu so
 * its items reflect that document, then clicks items by their title path or performs an item
 * directly. Many cases change the settings between the menu's opening, or a waiting question, and
 * the click or answer, and expect only the block as it was shown to start; otherwise a notice says
 * why nothing started. Notifications queued on the main queue appear only after a drain.
 */
#include "app/shell/status_menu.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/shell_state.h"
#include "shared/block_text_names.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"
#include "shared/text_switches.h"
#include "tests/support/fake_shell.h"
#include "tests/support/order_cases.h"
#include "tests/support/start_cases.h"

namespace stillmoor::shell {
namespace {

using Titles = std::vector<std::string>;

// A default block with only its enabled text set; the value is a string such as "true" or "false",
// not a bool.
shared::Block blockWithState(std::string enabled) {
    shared::Block block = shared::makeDefaultBlock();
    block.enabled = std::move(enabled);
    return block;
}

class StatusMenuTest : public ::testing::Test {
protected:
    // The menu is built once per fixture; tests open it after each settings change to see items
    // for the current document.
    StatusMenuTest() { buildStatusMenu(*agent.state); }

    // frostlockMode defaults to "true", so device blocks are listed unless a test passes "false".
    void setBlocks(std::vector<std::pair<std::string, std::string>> blocks, std::string frostlockMode = "true") {
        shared::Settings settings;
        for (auto& [name, enabled] : blocks) settings.blocks[name] = blockWithState(enabled);
        settings.settings.frostlockMode = std::move(frostlockMode);
        agent.setSettings(settings);
    }
    // Titles of the block submenu after an opening of the menu.
    Titles blockTitles() {
        // Opening rebuilds the submenu from the current settings before its items are read;
        // separators are recorded as "---" so the expected lists show where device blocks begin.
        agent.statusMenu.open();
        Titles titles;
        for (const auto& item : agent.state->statusMenu.sysMenuBlocks->items())
            titles.push_back(item->isSeparator() ? "---" : item->title());
        return titles;
    }
    // Whether the "Start a new block" item can be clicked.
    bool startEnabled() { return agent.state->statusMenu.sysMenuStart->isEnabled(); }
    // Reads the stored block back; nullopt when there is no document or no block of that name.
    std::optional<shared::Block> block(const std::string& name) {
        auto settings = agent.state->agent.currentSettings.copy();
        if (!settings || !settings->blocks.contains(name)) return std::nullopt;
        return settings->blocks.at(name);
    }

    testing::FakeShell agent;
};

TEST_F(StatusMenuTest, MenuShowsTheFixedItemsAndEveryBlockThatIsOffWithItsStarts) {
    // Running is on, so it is listed disabled with no submenu; Work gets a no-lock start followed
    // by timed starts; the device block gets only timed starts and is titled without its prefix.
    setBlocks({{"Work", "false"}, {"Frostlock,Deep work", "false"}, {"Running", "true"}});
    EXPECT_EQ(agent.statusMenu.shows(), 1);
    EXPECT_EQ(agent.statusMenu.imageName(), "MenuIcon");

    // Builds the 21 timed durations, each line holding a {} placeholder for the lead words of that
    // kind of block.
    std::string timed;
    for (auto words : {"5 minutes",  "10 minutes", "15 minutes", "20 minutes", "25 minutes", "30 minutes", "40 minutes",
                       "45 minutes", "50 minutes", "1 hour",     "90 minutes", "2 hours",    "3 hours",    "4 hours",
                       "5 hours",    "6 hours",    "7 hours",    "8 hours",    "12 hours",   "18 hours",   "1 day"})
        timed += std::string("    {} ") + words + "\n";
    auto starts = [&](const std::string& lead) {
        std::string text = timed;
        // Replaces every {} in turn; searching again from the start is sound because the lead
        // words contain no braces.
        for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}")) text.replace(at, 2, lead);
        return text;
    };
    EXPECT_EQ(agent.statusMenu.open(),
              "Open Stillmoor Blocker...\n"
              "Start a new block >\n"
              "  Running... (disabled)\n"
              "  Work... >\n"
              "    Start with no lock\n" +
                  starts("Start and lock for") +
                  "  ---\n"
                  "  Deep work... >\n" +
                  starts("Block this device for") +
                  "---\n"
                  "About\n"
                  "Help\n"
                  "Uninstall\n");

    auto& menu = agent.state->statusMenu;
    ASSERT_EQ(menu.sysMenuDeviceBlockItems.size(), 1u);
    // representedObject keeps the full stored name, prefix included, while the title drops it; the
    // running block sorts first and has no submenu.
    EXPECT_EQ(menu.sysMenuDeviceBlockItems[0]->representedObject(), "Frostlock,Deep work");
    ASSERT_EQ(menu.sysMenuBlockItems.size(), 2u);
    EXPECT_EQ(menu.sysMenuBlockItems[1]->representedObject(), "Work");
    EXPECT_FALSE(menu.sysMenuBlockItems[0]->submenu());
}

TEST_F(StatusMenuTest, BlocksAreOrderedByShownNameAndTheDeviceBlocksFollowASeparator) {
    setBlocks({{"b", "false"},
               {"B", "false"},
               {"a", "false"},
               {"Block 2", "false"},
               {"Block 10", "false"},
               {"Work", "false"},
               {"Work 2", "false"},
               {"Frostlock", "false"},
               {"Frostlock,Alpha", "true"}});
    // Titles sort by byte order: uppercase before lowercase, and "Block 10" before "Block 2". A
    // device block sorts by its shown name, and a running device block is still listed.
    EXPECT_EQ(blockTitles(), (Titles{"B...", "Block 10...", "Block 2...", "Work...", "Work 2...", "a...", "b...", "---",
                                     "Alpha...", "Frostlock..."}));
    // With device blocks off, both the device blocks and their separator are left out.
    setBlocks({{"b", "false"}, {"Frostlock", "false"}}, "false");
    EXPECT_EQ(blockTitles(), (Titles{"b..."}));
}

// The menu lists each kind of block in the order the settings page is set to, as its list does.
TEST_F(StatusMenuTest, EachKindOfBlockIsListedInTheOrderThePageIsSetTo) {
    const auto cases = testing::readOrderCases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        for (const auto& choice : testing::kOrderChoices) {
            SCOPED_TRACE(c.what + ", " + choice.blocksOrder.value_or("(none)"));
            auto settings = testing::orderCaseDocument(c, choice.blocksOrder);
            settings.settings.frostlockMode = "true";
            agent.setSettings(settings);
            Titles expected;
            // The expected list is the page's order for this choice, split into website blocks,
            // then a separator, then device blocks, each keeping that order.
            const auto& listed = c.orders.at(choice.listedAs);
            std::copy_if(listed.begin(), listed.end(), std::back_inserter(expected),
                         [](const std::string& name) { return !shared::isDeviceBlockName(name); });
            expected.push_back("---");
            std::copy_if(listed.begin(), listed.end(), std::back_inserter(expected), shared::isDeviceBlockName);
            agent.statusMenu.open();
            Titles shown;
            // Compared by stored name rather than by title.
            for (const auto& item : agent.state->statusMenu.sysMenuBlocks->items())
                shown.push_back(item->isSeparator() ? "---" : item->representedObject().value_or("(none)"));
            EXPECT_EQ(shown, expected);
        }
    }
}

TEST_F(StatusMenuTest, ProtectionOfNewBlocksEmptiesTheSubmenu) {
    struct Case {
        std::string password;
        std::string passwordStrict;
        std::string frostlockMode;
        Titles titles;
        bool startEnabled;
    };
    // The submenu empties when a password is set and passwordStrict is "true" or holds the exact
    // word newblocks; the separator still shows when device blocks are on, and Start stays enabled
    // while the submenu has any item, even a lone separator.
    const Case cases[] = {
        {"", "true", "false", {"Work..."}, true},  // no password, no protection
        {"secret", "true", "false", {}, false},
        {"secret", "overview,newblocks", "true", {"---"}, true},  // a lone separator still counts
        {"secret", "overview,newblocks", "false", {}, false},
        {"secret", "overview, newblocks", "false", {"Work..."}, true},  // words are not trimmed
        {"secret", "newwebs,lock", "false", {"Work..."}, true},
    };
    for (const auto& c : cases) {
        shared::Settings settings;
        settings.blocks["Work"] = blockWithState("false");
        settings.settings.password = c.password;
        settings.settings.passwordStrict = c.passwordStrict;
        settings.settings.frostlockMode = c.frostlockMode;
        agent.setSettings(settings);
        EXPECT_EQ(blockTitles(), c.titles) << c.password << " " << c.passwordStrict;
        EXPECT_EQ(startEnabled(), c.startEnabled) << c.password << " " << c.passwordStrict;
    }
}

TEST_F(StatusMenuTest, NoBlocksOrNoSettings) {
    // With no blocks, the separator alone is there when device blocks are on, and Start is enabled
    // in that case and not otherwise.
    setBlocks({}, "false");
    EXPECT_EQ(blockTitles(), Titles{});
    EXPECT_FALSE(startEnabled());
    setBlocks({}, "true");
    EXPECT_EQ(blockTitles(), Titles{"---"});
    EXPECT_TRUE(startEnabled());

    // A shell with no settings at all still builds the fixed items, with no block listed under
    // Start.
    testing::FakeShell empty;
    buildStatusMenu(*empty.state);
    EXPECT_EQ(empty.statusMenu.open(), "Open Stillmoor Blocker...\nStart a new block >\n---\nAbout\nHelp\nUninstall\n");
}

TEST_F(StatusMenuTest, UninstallIsDisabledWhileTheLastEngineRunFoundABlockLocked) {
    setBlocks({{"Work", "false"}});
    // Engine outputs that report a locked block disable Uninstall, and a click on it returns false
    // and shows nothing.
    auto locked = std::make_shared<agent::EngineOutputs>();
    locked->anyBlockLocked = true;
    agent.state->agent.outputs.publish(locked);
    agent.statusMenu.open();
    EXPECT_FALSE(agent.state->statusMenu.sysMenuUninstall->isEnabled());
    EXPECT_FALSE(agent.statusMenu.click({"Uninstall"}));
    EXPECT_TRUE(agent.alerts.shown().empty());

    // Fresh outputs without the flag enable it again at the next opening.
    agent.state->agent.outputs.publish(std::make_shared<agent::EngineOutputs>());
    agent.statusMenu.open();
    EXPECT_TRUE(agent.state->statusMenu.sysMenuUninstall->isEnabled());
    // answerNext(2) picks the third button, labelled Cancel in the test, so the click only shows
    // the uninstall alert.
    agent.alerts.answerNext(2);  // "Cancel"
    EXPECT_TRUE(agent.statusMenu.click({"Uninstall"}));
    ASSERT_EQ(agent.alerts.shown().size(), 1u);
    EXPECT_EQ(agent.alerts.shown()[0].title, "Uninstalling Stillmoor Blocker");
}

// A menu opened before a lock started still shows Uninstall enabled; its click finds the lock.
TEST_F(StatusMenuTest, UninstallClickedFromAMenuOpenedBeforeALockStartedAsksNothing) {
    setBlocks({{"Work", "false"}});
    agent.statusMenu.open();
    ASSERT_TRUE(agent.state->statusMenu.sysMenuUninstall->isEnabled());
    auto locked = std::make_shared<agent::EngineOutputs>();
    locked->anyBlockLocked = true;
    agent.state->agent.outputs.publish(locked);

    // perform ignores the enabled state, as a click in a menu opened earlier would; the lock is
    // found at that point, so nothing is asked and no presence call is made.
    agent.state->statusMenu.sysMenuUninstall->perform(nullptr);
    EXPECT_TRUE(agent.alerts.shown().empty());
    EXPECT_EQ(agent.presence.calls(), std::vector<std::string>{});
}

TEST_F(StatusMenuTest, StartsLockTheBlockFromNowForTheItemsMinutes) {
    // Each timed start sets lock to the date stamp of now plus the item's minutes; "1 day" becomes
    // 24 × 60 = 1440 minutes, which the notification repeats.
    const auto now = agent.clock.now();
    struct Case {
        std::string item;
        std::string lock;
        std::string notification;
    };
    const Case cases[] = {
        {"Start with no lock", "none", "\"Work\" is now being blocked."},
        {"Start and lock for 5 minutes", shared::dateStampOf(shared::addingMinutes(now, 5)),
         "\"Work\" is now being blocked for 5 minutes."},
        {"Start and lock for 1 day", shared::dateStampOf(shared::addingMinutes(now, 1440)),
         "\"Work\" is now being blocked for 1440 minutes."},
    };
    for (const auto& c : cases) {
        // Work is reset to off before each case, since a running block's item has no starts.
        setBlocks({{"Work", "false"}});
        ASSERT_TRUE(agent.statusMenu.click({"Start a new block", "Work...", c.item})) << c.item;
        auto work = block("Work");
        ASSERT_TRUE(work);
        EXPECT_EQ(work->enabled, "true") << c.item;
        EXPECT_EQ(work->lock, c.lock) << c.item;
        ASSERT_FALSE(agent.notifier.posted().empty());
        EXPECT_EQ(agent.notifier.posted().back(),
                  (platform::FakeNotifier::Posted{"Your block started!", c.notification}));
    }
    EXPECT_TRUE(agent.alerts.shown().empty());
}

TEST_F(StatusMenuTest, DeviceBlockStartsOnlyOnceConfirmed) {
    setBlocks({{"Frostlock,Deep work", "false"}});
    // Device starts ask first; answerNext(1) picks No, so the block stays off.
    agent.alerts.answerNext(1);  // "No"
    ASSERT_TRUE(agent.statusMenu.click({"Start a new block", "Deep work...", "Block this device for 2 hours"}));
    EXPECT_EQ(block("Frostlock,Deep work")->enabled, "false");
    ASSERT_EQ(agent.alerts.shown().size(), 1u);
    EXPECT_EQ(agent.alerts.shown()[0], (platform::Alert{"Device Block Confirmation",
                                                        "Are you sure you want to Block this device for 2 hours?",
                                                        {"Yes", "No"},
                                                        platform::AlertStyle::warning}));

    // Nothing starts before the person answers, however long that takes; the two hours run from
    // the answer.
    ASSERT_TRUE(agent.statusMenu.click({"Start a new block", "Deep work...", "Block this device for 2 hours"}));
    // The second click leaves its question waiting, and the block is not started before the
    // answer.
    EXPECT_EQ(block("Frostlock,Deep work")->enabled, "false");
    ASSERT_EQ(agent.alerts.waiting(), 1u);
    // 95 minutes pass before Yes; timer is then set from the answer time plus 120 minutes, not
    // from the click.
    agent.clock.advance(95 * 60);
    EXPECT_TRUE(agent.alerts.answerWaiting(0));  // "Yes"
    auto deep = block("Frostlock,Deep work");
    EXPECT_EQ(deep->enabled, "true");
    EXPECT_EQ(deep->timer, shared::dateStampOf(shared::addingMinutes(agent.clock.now(), 120)));
    // The start notification is queued on the main queue, so it is drained before the check.
    agent.dispatch.main().drain();
    EXPECT_EQ(agent.notifier.posted().back(),
              (platform::FakeNotifier::Posted{"Your block started!", "\"Deep work\" is now active for 120 minutes."}));
}

TEST_F(StatusMenuTest, AClickAfterTheBlockWasStartedElsewhereLeavesItsLock) {
    setBlocks({{"Work", "false"}});
    agent.statusMenu.open();
    // Item 1 of Work's submenu is its first timed start, after "Start with no lock".
    auto start = agent.state->statusMenu.sysMenuBlockItems[0]->submenu()->items()[1];  // 5 minutes
    // The block is started with a password lock behind the open menu; performing the earlier item
    // afterwards keeps that lock and posts only the did-not-start notice.
    agent.state->agent.currentSettings.updateBlock("Work", [](shared::Block& block) {
        block.enabled = "true";
        block.lock = "password";
    });
    start->perform(agent.state->statusMenu.sysMenuBlockItems[0].get());
    EXPECT_EQ(block("Work")->lock, "password");
    EXPECT_EQ(agent.notifier.posted(),
              (std::vector<platform::FakeNotifier::Posted>{
                  {"Your block did not start", "\"Work\" is already running, so nothing was started."}}));
}

// Builds a device block whose action is named in its apps list.
shared::Block deviceBlock(const std::string& action) {
    shared::Block block = shared::makeDefaultBlock();
    block.apps = {"frostlock:" + action};
    return block;
}

// In-place changes used by meanwhileCases: one switches the device action to shutdown, the other
// adds a website.
void toShutDown(shared::Block& block) { block.apps = {"frostlock:shutdown"}; }
void addWebsite(shared::Block& block) { block.web.push_back("news.example"); }

// Endings of the notice, appended to the block's quoted shown name.
constexpr const char* kNoLongerThere = " no longer exists, so nothing was started.";
constexpr const char* kChanged =
    " was changed after you chose it, so nothing was started. Choose it in the menu again to start it as it is now.";

// What happened to the block of the name between the menu's opening, or the question, and the
// person's choice; the notice that follows, none when the chosen block starts.
struct MeanwhileCase {
    std::string label;
    // Applied to a copy of the settings between the menu or question and the choice; receives the
    // stored name.
    std::function<void(shared::Settings&, const std::string& name)> meanwhile;
    std::string notice;
};

// `replacement`: a block that differs from the one the menu showed; `change`: a change of it in place.
std::vector<MeanwhileCase> meanwhileCases(const shared::Block& replacement,
                                          const std::function<void(shared::Block&)>& change) {
    // Five cases: unchanged, deleted, replaced under the same name, renamed with a replacement
    // taking the name, and changed in place; only the unchanged case starts.
    return {
        {"nothing", [](shared::Settings&, const std::string&) {}, ""},
        {"deleted", [](shared::Settings& s, const std::string& name) { s.blocks.erase(name); }, kNoLongerThere},
        {"deleted, and a new block of the name",
         [=](shared::Settings& s, const std::string& name) { s.blocks[name] = replacement; }, kChanged},
        {"renamed, and a new block of the name",
         [=](shared::Settings& s, const std::string& name) {
             // The old block survives under the name plus "x", so the test can also check that it
             // is not started.
             s.blocks[name + "x"] = s.blocks[name];
             s.blocks[name] = replacement;
         },
         kChanged},
        {"changed in place", [=](shared::Settings& s, const std::string& name) { change(s.blocks[name]); }, kChanged},
    };
}

// A question waits for its answer as long as the person likes: a "Yes" starts the block it asked
// about, never another that took its name meanwhile nor one changed since.
TEST_F(StatusMenuTest, AYesStartsOnlyTheDeviceBlockTheQuestionAskedAbout) {
    // Both the replacement and the change make the block a shutdown device block, unlike the lock
    // block the question asked about.
    for (const auto& c : meanwhileCases(deviceBlock("shutdown"), toShutDown)) {
        SCOPED_TRACE(c.label);
        // A fresh shell per case, so notices, alerts and session actions of earlier cases do not
        // carry over.
        testing::FakeShell agent;
        buildStatusMenu(*agent.state);
        shared::Settings settings;
        settings.settings.frostlockMode = "true";
        settings.blocks["Frostlock,R2"] = deviceBlock("lock");
        agent.setSettings(settings);
        ASSERT_TRUE(agent.statusMenu.click({"Start a new block", "R2...", "Block this device for 5 minutes"}));
        ASSERT_EQ(agent.alerts.waiting(), 1u);

        // The changed settings are stored while the question is still waiting.
        c.meanwhile(settings, "Frostlock,R2");
        agent.setSettings(settings);
        ASSERT_TRUE(agent.alerts.answerWaiting(0));  // "Yes"
        agent.dispatch.main().drain();

        auto stored = agent.state->agent.currentSettings.copy();
        for (const auto& [name, block] : stored->blocks) {
            // Every stored block, including one renamed away, must be on exactly when no notice is
            // expected.
            EXPECT_EQ(block.enabled, c.notice.empty() ? "true" : "false") << name;
        }
        if (c.notice.empty()) {
            // Starting the lock device block locks the screen once through the session.
            EXPECT_EQ(agent.session.actions(), std::vector{platform::FakeSession::Action::lockScreen});
            continue;
        }
        EXPECT_TRUE(agent.session.actions().empty());
        EXPECT_EQ(agent.notifier.posted(),
                  (std::vector<platform::FakeNotifier::Posted>{{"Your block did not start", "\"R2\"" + c.notice}}));
    }
}

// The menu stays open as long as the person likes: a click starts the block the menu showed, or
// asks about it, and nothing that took its name or changed meanwhile.
TEST_F(StatusMenuTest, AClickInAMenuLeftOpenStartsOnlyTheBlockTheMenuShowed) {
    shared::Block otherWebsites = blockWithState("false");
    otherWebsites.web = {"news.example"};
    for (bool device : {false, true}) {
        for (const auto& c :
             meanwhileCases(device ? deviceBlock("shutdown") : otherWebsites, device ? toShutDown : addWebsite)) {
            SCOPED_TRACE(c.label + (device ? ", device block" : ", website block"));
            const std::string name = device ? "Frostlock,Work" : "Work";
            testing::FakeShell agent;
            buildStatusMenu(*agent.state);
            shared::Settings settings;
            settings.settings.frostlockMode = "true";
            settings.blocks[name] = device ? deviceBlock("lock") : blockWithState("false");
            agent.setSettings(settings);
            agent.statusMenu.open();
            // The website block is item 0, while the device block is item 1 after the separator;
            // in the device submenu the 5-minute start is item 0 because it has no no-lock start.
            const auto& blockItem = agent.state->statusMenu.sysMenuBlocks->items()[device ? 1 : 0];
            ASSERT_EQ(blockItem->representedObject(), name);
            auto start = blockItem->submenu()->items()[device ? 0 : 1];  // 5 minutes

            c.meanwhile(settings, name);
            agent.setSettings(settings);
            // Answering Yes in advance lets a device start get past its question; a refused click
            // is expected to show no alert at all.
            agent.alerts.answerNext(0);  // "Yes", should it ask
            start->perform(blockItem.get());
            agent.dispatch.main().drain();

            auto stored = agent.state->agent.currentSettings.copy();
            for (const auto& [other, block] : stored->blocks) {
                EXPECT_EQ(block.enabled, c.notice.empty() ? "true" : "false") << other;
            }
            if (c.notice.empty()) continue;
            EXPECT_TRUE(agent.alerts.shown().empty());
            EXPECT_EQ(
                agent.notifier.posted(),
                (std::vector<platform::FakeNotifier::Posted>{{"Your block did not start", "\"Work\"" + c.notice}}));
        }
    }
}

// The menu keeps a block's lists as what they hold, not the lists themselves: a list made anew of
// the same entries is the one shown, and one of as many entries, one of them another, is not.
TEST_F(StatusMenuTest, AListIsTheOneShownWhenItHoldsTheSameEntriesInTheSameOrder) {
    struct Case {
        std::string label;
        std::vector<std::string> web;
        bool starts;
    };
    // Only the same entries in the same order count as unchanged: a different entry, another order
    // or a shorter list all refuse.
    const std::vector<Case> cases = {
        {"the same entries, a list of its own", {"a.example", "b.example", "c.example"}, true},
        {"one entry another", {"a.example", "x.example", "c.example"}, false},
        {"the same entries in another order", {"c.example", "b.example", "a.example"}, false},
        {"one entry fewer", {"a.example", "b.example"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeShell shell;
        buildStatusMenu(*shell.state);
        shared::Settings settings;
        settings.blocks["Work"] = blockWithState("false");
        settings.blocks["Work"].web = {"a.example", "b.example", "c.example"};
        shell.setSettings(settings);
        shell.statusMenu.open();
        const auto& blockItem = shell.state->statusMenu.sysMenuBlocks->items()[0];
        auto start = blockItem->submenu()->items()[1];  // 5 minutes

        // The new list is stored after the menu opened, so the click compares it with what the
        // menu kept.
        settings.blocks["Work"].web = c.web;
        shell.setSettings(settings);
        start->perform(blockItem.get());
        EXPECT_EQ(shell.state->agent.currentSettings.copy()->blocks.at("Work").enabled, c.starts ? "true" : "false");
        ASSERT_FALSE(shell.notifier.posted().empty());
        const platform::FakeNotifier::Posted refused{"Your block did not start", "\"Work\"" + std::string(kChanged)};
        // The refusal notice is the last one posted exactly when the block does not start.
        EXPECT_EQ(shell.notifier.posted().back() == refused, !c.starts);
    }
}

// What guards a start when the menu is built guards it again at the click, and at the "Yes" of a
// question already shown: a menu kept open, or a question left waiting, must not start what the
// menu would no longer offer.
TEST_F(StatusMenuTest, AGuardSetAfterTheMenuWasBuiltHoldsAtTheClickAndAtTheYes) {
    const std::string needsPassword =
        "Starting a block needs the settings password, so nothing was started. Start it in the settings page, "
        "which asks for the password.";
    const std::string noDeviceBlocks = "Device blocks are no longer offered in the menu, so nothing was started.";
    // guardStarts sets a password together with the given passwordStrict words.
    const auto guardStarts = [](std::string passwordStrict) {
        return [passwordStrict](shared::SubSettings& s) {
            s.password = "secret";
            s.passwordStrict = passwordStrict;
        };
    };
    // Turns device blocks off in the menu.
    const auto noDeviceBlocksInTheMenu = [](shared::SubSettings& s) { s.frostlockMode = "false"; };
    const std::string lockGuarded =
        "\u201cWork\u201d is locked with the settings password, so its lock can't be changed without it.";
    struct Case {
        std::string label;
        std::string name;
        // Set while the question waits, else between the menu's opening and the click.
        bool whileAsked;
        std::function<void(shared::SubSettings&)> meanwhile;
        std::string notice;  // none when the block starts
        // Starts as "none"; the lock-guarded cases use "spassword", and the loop also sets a
        // password for them.
        std::string lock = "none";
    };
    // Refusals come from a password with passwordStrict "true" or holding newblocks, from device
    // blocks turned off when the block is a device block, and from a "spassword"-locked block
    // while lock is guarded; passwordStrict without a password, or without these words, refuses
    // nothing.
    const Case cases[] = {
        {"starts guarded", "Work", false, guardStarts("newblocks"), needsPassword},
        {"everything guarded", "Work", false, guardStarts("true"), needsPassword},
        {"starts guarded", "Frostlock,Work", false, guardStarts("overview,newblocks"), needsPassword},
        {"starts guarded", "Frostlock,Work", true, guardStarts("newblocks"), needsPassword},
        {"device blocks taken out of the menu", "Frostlock,Work", false, noDeviceBlocksInTheMenu, noDeviceBlocks},
        {"device blocks taken out of the menu", "Frostlock,Work", true, noDeviceBlocksInTheMenu, noDeviceBlocks},
        // Neither guards this start.
        {"device blocks taken out of the menu", "Work", false, noDeviceBlocksInTheMenu, ""},
        {"other areas guarded", "Frostlock,Work", true, guardStarts("overview,newwebs,stats,lock"), ""},
        {"starts guarded with no password", "Work", false,
         [](shared::SubSettings& s) { s.passwordStrict = "newblocks"; }, ""},
        // The settings password's lock of the block, which a start for a time changes, guarded.
        {"its lock guarded", "Frostlock,Work", false, guardStarts("lock"), lockGuarded, "spassword"},
        {"its lock guarded", "Frostlock,Work", true, guardStarts("lock"), lockGuarded, "spassword"},
        {"its lock guarded", "Work", false, guardStarts("lock"), lockGuarded, "spassword"},
    };
    for (const auto& c : cases) {
        const bool device = shared::isDeviceBlockName(c.name);
        SCOPED_TRACE(c.label + (device ? ", device block" : ", website block") +
                     (c.whileAsked ? ", while asked" : ", before the click"));
        testing::FakeShell agent;
        buildStatusMenu(*agent.state);
        shared::Settings settings;
        settings.settings.frostlockMode = "true";
        settings.blocks[c.name] = blockWithState("false");
        settings.blocks[c.name].lock = c.lock;
        if (c.lock == "spassword") settings.settings.password = "secret";
        agent.setSettings(settings);
        agent.statusMenu.open();
        const auto& blockItem = agent.state->statusMenu.sysMenuBlocks->items()[device ? 1 : 0];
        ASSERT_EQ(blockItem->representedObject(), c.name);
        auto start = blockItem->submenu()->items()[device ? 0 : 1];  // 5 minutes

        const auto guard = [&] {
            c.meanwhile(settings.settings);
            agent.setSettings(settings);
        };
        // Before-the-click cases store the guard first; while-asked cases click, check the
        // question is waiting, then store the guard and answer Yes.
        if (!c.whileAsked) guard();
        // Only device starts ask, so only they need a Yes prepared.
        if (!c.whileAsked && device) agent.alerts.answerNext(0);  // "Yes", should it ask
        start->perform(blockItem.get());
        if (c.whileAsked) {
            ASSERT_EQ(agent.alerts.waiting(), 1u);
            guard();
            ASSERT_TRUE(agent.alerts.answerWaiting(0));  // "Yes"
        }
        agent.dispatch.main().drain();

        EXPECT_EQ(agent.state->agent.currentSettings.copy()->blocks.at(c.name).enabled,
                  c.notice.empty() ? "true" : "false");
        if (c.notice.empty()) continue;
        // An alert was shown only when the guard came after the question; a guard set before the
        // click refuses without asking.
        EXPECT_EQ(agent.alerts.shown().size(), c.whileAsked ? 1u : 0u) << "asked only before the guard was set";
        EXPECT_EQ(agent.notifier.posted(),
                  (std::vector<platform::FakeNotifier::Posted>{{"Your block did not start", c.notice}}));
    }
}

TEST_F(StatusMenuTest, OpenReloadsTheSettingsWindowOnTheMainQueueAndAboutComesForward) {
    // With the window reported hidden, the Open item only queues the reload, which runs at the
    // drain.
    int reloads = 0;
    agent.state->mainWindow.isVisible = [] { return false; };
    agent.state->mainWindow.reloadPage = [&] { ++reloads; };
    ASSERT_TRUE(agent.statusMenu.click({"Open Stillmoor Blocker..."}));
    EXPECT_EQ(reloads, 0);
    agent.dispatch.main().drain();
    EXPECT_EQ(reloads, 1);

    ASSERT_TRUE(agent.statusMenu.click({"About"}));
    // About shows the about panel, switches to the regular activation policy and activates the
    // app, in that order.
    EXPECT_EQ(agent.presence.calls(),
              (std::vector<std::string>{"about Stillmoor Blocker 4.9", "policy regular", "activate"}));
}

// The tray is the agent's only menu, so its Help is the one way to the support page.
TEST_F(StatusMenuTest, HelpOpensTheMakersSupportPageInTheDefaultBrowser) {
    // Exactly one workspace request is expected, an openURL with no application named.
    ASSERT_TRUE(agent.statusMenu.click({"Help"}));
    using Action = platform::FakeWorkspace::Action;
    EXPECT_EQ(
        agent.workspace.requests(),
        (std::vector<platform::FakeWorkspace::Request>{{Action::openURL, 0, "https://stillmoorhq.com/support/", {}}}));
}

// The menu offers the starts the agent takes, and greys the rest, as the settings page does: case
// by case of the table the agent's start and the page's Start dialog are held to.
TEST_F(StatusMenuTest, AStartTheAgentWouldRefuseIsGreyed) {
    // Cases come from the shared start table, with the fake clock set to the table's time so date
    // checks agree with it.
    const auto table = testing::readStartCases();
    ASSERT_FALSE(table.cases.empty());
    agent.clock.set(table.now);
    int offCases = 0;
    for (const auto& c : table.cases) {
        SCOPED_TRACE(c.what);
        const auto block = testing::startCaseBlock(c);
        ASSERT_TRUE(block);
        if (shared::isNotFalse(block->enabled)) continue;  // a running block's item has no starts
        ++offCases;
        shared::Settings settings;
        settings.settings.frostlockMode = "true";
        settings.blocks[c.name] = *block;
        agent.setSettings(settings);
        agent.statusMenu.open();
        const auto& items = agent.state->statusMenu.sysMenuBlocks->items();
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const auto& item) { return item->representedObject() == c.name; });
        ASSERT_NE(found, items.end());
        ASSERT_TRUE((*found)->submenu());
        for (const auto& start : (*found)->submenu()->items()) {
            // Each start is enabled unless the case refuses its word: "none" for the no-lock
            // start, "timed" for every other start.
            const std::string word = start->title() == "Start with no lock" ? "none" : "timed";
            EXPECT_EQ(start->isEnabled(), !c.refuses.contains(word)) << start->title();
        }
        // A click on a greyed timed start returns false and, even after a drain, leaves the stored
        // block exactly as it was.
        if (c.refuses.contains("timed")) {
            const std::string title = (*found)->title();
            const std::string timed = (*found)->submenu()->items().back()->title();
            EXPECT_FALSE(agent.statusMenu.click({"Start a new block", title, timed}));
            agent.dispatch.main().drain();
            EXPECT_EQ(agent.state->agent.currentSettings.copy()->blocks.at(c.name), *block);
        }
    }
    // Fails when every case was a running block and so nothing was checked.
    EXPECT_GT(offCases, 0);
}

}  // namespace
}  // namespace stillmoor::shell
