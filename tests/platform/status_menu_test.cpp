/*
 * Tests the platform menu model of titled items with actions, submenus, enabled flags and
 * represented objects, checked by a validator callback when a menu opens. A fake status menu
 * shows, opens and clicks through the Sample menu, and menuOutline prints it to a given depth.
 * clickMenuPath runs an action found by a path of titles. MenuItemIds numbers items for a layout
 * and keeps those numbers across rebuilds. The console form prints two levels when shown.
 */
#include "platform/status_menu.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_status_menu.h"

namespace stillmoor::platform {
namespace {

// A menu like the agent's: fixed items, one refilled on every opening, a disabled one.
struct Sample {
    // Each click is recorded as "<parent's represented object>/<title>", or as the bare title when
    // there is no parent or it holds no object.
    std::vector<std::string> clicks;
    // Counts how often validation reached Start, which is each time blocks was refilled.
    int rebuilds = 0;
    // When true, validation disables Remove.
    bool lockedOut = false;
    std::shared_ptr<Menu> top = std::make_shared<Menu>();
    std::shared_ptr<Menu> blocks = std::make_shared<Menu>();
    std::shared_ptr<MenuItem> start;
    std::shared_ptr<MenuItem> remove;

    Sample() {
        // For a top-level item such as Open, only the title is recorded.
        auto record = [this](const MenuItem& item, const MenuItem* parent) {
            clicks.push_back((parent && parent->representedObject() ? *parent->representedObject() + "/" : "") +
                             item.title());
        };
        start = MenuItem::make("Start", [](const MenuItem&, const MenuItem*) {});
        start->setSubmenu(blocks);
        remove = MenuItem::make("Remove", record);
        top->addItem(MenuItem::make("Open", record));
        top->addItem(start);
        top->addItem(MenuItem::separator());
        top->addItem(remove);
    }

    // Remove follows lockedOut, and every item other than Start is enabled. Start triggers a
    // refill of blocks with Work (enabled) and Play (disabled), each holding a Go item. Start is
    // enabled only when blocks ends up non-empty.
    MenuValidator validator() {
        return [this](const MenuItem& item) {
            if (&item == remove.get()) return !lockedOut;
            if (&item != start.get()) return true;
            ++rebuilds;
            // Clearing before refilling keeps repeated openings from stacking blocks: two openings
            // still give two blocks, with rebuilds at 2.
            blocks->removeAllItems();
            for (const char* name : {"Work", "Play"}) {
                auto block = MenuItem::make(std::string(name) + "...");
                block->setRepresentedObject(std::string("full ") + name);
                auto submenu = std::make_shared<Menu>();
                // The parent passed here is the block, so clicking Work's Go records "full
                // Work/Go".
                submenu->addItem(MenuItem::make("Go", [this](const MenuItem& item, const MenuItem* parent) {
                    clicks.push_back(*parent->representedObject() + "/" + item.title());
                }));
                block->setSubmenu(submenu);
                block->setEnabled(std::string(name) == "Work");
                blocks->addItem(block);
            }
            return !blocks->items().empty();
        };
    }
};

// Showing alone validates nothing; each open validates and so refills blocks once.
TEST(StatusMenu, OpeningValidatesEachLevelAndTheOutlineShowsWhatItGives) {
    Sample sample;
    FakeStatusMenu status;
    status.show(sample.top, "MenuIcon", sample.validator());
    EXPECT_EQ(status.imageName(), "MenuIcon");
    EXPECT_EQ(sample.rebuilds, 0);

    sample.lockedOut = true;
    // Each level indents two more spaces, " >" marks a submenu, " (disabled)" marks a disabled
    // item, and "---" is a separator. Play's Go is still listed under its disabled parent.
    EXPECT_EQ(status.open(),
              "Open\n"
              "Start >\n"
              "  Work... >\n"
              "    Go\n"
              "  Play... > (disabled)\n"
              "    Go\n"
              "---\n"
              "Remove (disabled)\n");
    EXPECT_EQ(sample.rebuilds, 1);
    // Depth 2 stops at the blocks level, leaving out both Go items; depth 0 prints nothing.
    EXPECT_EQ(menuOutline(*sample.top, 2),
              "Open\nStart >\n  Work... >\n  Play... > (disabled)\n---\nRemove (disabled)\n");
    EXPECT_EQ(menuOutline(*sample.top, 0), "");

    sample.lockedOut = false;
    status.open();
    EXPECT_EQ(sample.rebuilds, 2);
    // Validation writes the enabled flag on the item itself, so the change shows through isEnabled
    // after the next open.
    EXPECT_TRUE(sample.remove->isEnabled());
}

TEST(StatusMenu, ClickReachesTheActionWithTheItemWhoseSubmenuHoldsIt) {
    Sample sample;
    FakeStatusMenu status;
    // With nothing shown there is no menu to click, so the click fails.
    EXPECT_FALSE(status.click({"Open"}));  // nothing shown yet
    status.show(sample.top, "MenuIcon", sample.validator());

    EXPECT_TRUE(status.click({"Open"}));
    // The path is a list of titles from the top menu down.
    EXPECT_TRUE(status.click({"Start", "Work...", "Go"}));
    EXPECT_EQ(sample.clicks, (std::vector<std::string>{"Open", "full Work/Go"}));

    sample.lockedOut = true;
    const std::vector<std::vector<std::string>> refused = {
        {"Remove"},                  // disabled by validation
        {"Start", "Play...", "Go"},  // a disabled item on the way
        {"Start", "Work..."},        // no action of its own
        {"Open", "Go"},              // no submenu
        {"Missing"},
        {"---"},
        {},
    };
    // No refused path runs an action, so the two earlier clicks are all that is recorded.
    for (const auto& path : refused) EXPECT_FALSE(status.click(path)) << path.size();
    EXPECT_EQ(sample.clicks.size(), 2u);
}

// The action empties both its own menu and the top menu. After holder.reset(), top was the
// holder's last owner here, yet the test expects the parent's represented object to be readable
// after the action ran.
TEST(StatusMenu, AnActionMayRefillTheMenuItWasClickedIn) {
    auto top = std::make_shared<Menu>();
    auto submenu = std::make_shared<Menu>();
    auto holder = MenuItem::make("Holder");
    holder->setRepresentedObject("kept");
    holder->setSubmenu(submenu);
    std::string seen;
    submenu->addItem(MenuItem::make("Clear", [&](const MenuItem& item, const MenuItem* parent) {
        submenu->removeAllItems();
        top->removeAllItems();
        seen = *parent->representedObject() + "/" + item.title();
    }));
    top->addItem(holder);
    holder.reset();

    const std::vector<std::string> path = {"Holder", "Clear"};
    EXPECT_TRUE(clickMenuPath(*top, {}, path));
    EXPECT_EQ(seen, "kept/Clear");
}

// Ids of a layout, depth first, with each item's title ("---" for a separator).
void collectIds(const MenuLayoutItem& item, std::vector<std::pair<std::int32_t, std::string>>& into) {
    // Depth first, each child before its own children; the root passed in is not recorded.
    for (const auto& child : item.children) {
        into.emplace_back(child.id, child.separator ? "---" : child.title);
        collectIds(child, into);
    }
}

// Only the id assigner persists between layouts; the menu's block items are new objects after each
// fill.
TEST(StatusMenu, ItemNumbersOutlastRebuildsAndAreNeverGivenToAnotherItem) {
    auto top = std::make_shared<Menu>();
    auto blocks = std::make_shared<Menu>();
    auto start = MenuItem::make("Start", [](const MenuItem&, const MenuItem*) {});
    start->setSubmenu(blocks);
    top->addItem(start);
    top->addItem(MenuItem::separator());
    top->addItem(MenuItem::make("Same"));
    top->addItem(MenuItem::make("Same"));
    top->addItem(MenuItem::separator());
    // Refills blocks from (name, enabled) pairs; each block's represented object is the bare name,
    // and its title gets "...".
    auto fill = [&](std::vector<std::pair<std::string, bool>> names) {
        blocks->removeAllItems();
        for (const auto& [name, enabled] : names) {
            auto block = MenuItem::make(name + "...");
            block->setRepresentedObject(name);
            block->setEnabled(enabled);
            auto submenu = std::make_shared<Menu>();
            submenu->addItem(MenuItem::make("Go", [](const MenuItem&, const MenuItem*) {}));
            block->setSubmenu(submenu);
            blocks->addItem(block);
        }
    };
    using Ids = std::vector<std::pair<std::int32_t, std::string>>;
    // Kept across every numbered() call so that numbers can outlast rebuilds; places is rebuilt
    // each time.
    MenuItemIds ids;
    std::map<std::int32_t, MenuItemPlace> places;
    auto numbered = [&] {
        // Cleared first so the places of items gone from the menu do not linger; the later check
        // that 3 is absent relies on this.
        places.clear();
        auto layout = ids.layout(*top, &places);
        // The root of a layout is always 0; items are numbered from 1.
        EXPECT_EQ(layout.id, 0);
        Ids found;
        collectIds(layout, found);
        return found;
    };

    fill({{"Work", true}, {"Play", false}});
    // Numbered depth first from 1. The two "Same" items get separate numbers, and separators take
    // numbers too.
    const Ids first{{1, "Start"}, {2, "Work..."}, {3, "Go"},   {4, "Play..."}, {5, "Go"},
                    {6, "---"},   {7, "Same"},    {8, "Same"}, {9, "---"}};
    EXPECT_EQ(numbered(), first);
    EXPECT_EQ(numbered(), first) << "the same menu built again keeps its numbers";
    EXPECT_TRUE(places.at(3).reachable);
    // A place's parent is the item whose submenu holds it, here the Work block.
    EXPECT_EQ(places.at(3).parent->representedObject(), "Work");
    EXPECT_FALSE(places.at(5).reachable) << "below a disabled item";
    EXPECT_FALSE(places.at(6).reachable) << "a separator";

    // Work goes and Rest comes: every number stays with its own item, and Work gets its own back.
    fill({{"Play", true}, {"Rest", true}});
    // Work's 2 and 3 go unused, Play keeps 4 and 5, and Rest takes new numbers 10 and 11 rather
    // than Work's freed ones.
    EXPECT_EQ(numbered(), (Ids{{1, "Start"},
                               {4, "Play..."},
                               {5, "Go"},
                               {10, "Rest..."},
                               {11, "Go"},
                               {6, "---"},
                               {7, "Same"},
                               {8, "Same"},
                               {9, "---"}}));
    EXPECT_TRUE(places.at(5).reachable);
    EXPECT_FALSE(places.contains(3));
    // Newly made Work items get 2 and 3 back, and 4, 5, 10 and 11 drop out with Play and Rest.
    fill({{"Work", true}});
    EXPECT_EQ(numbered(),
              (Ids{{1, "Start"}, {2, "Work..."}, {3, "Go"}, {6, "---"}, {7, "Same"}, {8, "Same"}, {9, "---"}}));
}

// Output is the header plus two indented levels. Showing runs validation once here (rebuilds 1),
// so Play is marked disabled; Remove is enabled because lockedOut is false.
TEST(StatusMenu, ConsoleFormPrintsTheFirstTwoLevelsWhenShown) {
    Sample sample;
    ::testing::internal::CaptureStdout();
    consoleStatusMenu().show(sample.top, "MenuIcon", sample.validator());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Status menu:\n"
              "  Open\n"
              "  Start >\n"
              "    Work... >\n"
              "    Play... > (disabled)\n"
              "  ---\n"
              "  Remove\n");
    EXPECT_EQ(sample.rebuilds, 1);
}

}  // namespace
}  // namespace stillmoor::platform
