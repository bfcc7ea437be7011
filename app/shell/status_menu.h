#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/date.h"
#include "platform/status_menu.h"
#include "shared/settings.h"

namespace stillmoor::shell {

class ShellState;

// A timed start that the block submenus offer: its minutes and the words that name them.
struct TimedStart {
    std::int64_t minutes;
    std::string_view span;
};
// In menu order; a website and application block has "Start with no lock" before them.
inline constexpr std::array<TimedStart, 21> kTimedStarts = {{
    {5, "5 minutes"},   {10, "10 minutes"}, {15, "15 minutes"}, {20, "20 minutes"}, {25, "25 minutes"},
    {30, "30 minutes"}, {40, "40 minutes"}, {45, "45 minutes"}, {50, "50 minutes"}, {60, "1 hour"},
    {90, "90 minutes"}, {120, "2 hours"},   {180, "3 hours"},   {240, "4 hours"},   {300, "5 hours"},
    {360, "6 hours"},   {420, "7 hours"},   {480, "8 hours"},   {720, "12 hours"},  {1080, "18 hours"},
    {1440, "1 day"},
}};

// A block as the menu showed it, as much as a start chosen there compares: its fields, and each of
// its lists as its count and a digest of its entries in order. The menu keeps it until it opens
// again, perhaps long after a save replaced a list of a million websites, which would stay in
// memory as long.
class ShownBlock {
public:
    explicit ShownBlock(const shared::Block& block);

    // Whether `block` is the block shown: the same fields, and lists of the same entries.
    bool isShownAs(const shared::Block& block) const;

private:
    struct ListDigest {
        std::size_t count = 0;
        std::uint64_t digest = 0;
        bool operator==(const ListDigest&) const = default;
    };
    static ListDigest digestOf(const shared::TextList& list);

    shared::Block fields_;  // its lists empty
    std::vector<ListDigest> lists_;
};

// The status item's menu as the agent keeps it: the fixed items built once, the block submenu
// refilled from the settings every time the menu opens. Main queue only.
struct StatusMenuItems {
    std::shared_ptr<platform::Menu> sysMenu;
    std::shared_ptr<platform::MenuItem> sysMenuOpen;
    std::shared_ptr<platform::MenuItem> sysMenuStart;
    std::shared_ptr<platform::MenuItem> sysMenuAbout;
    std::shared_ptr<platform::MenuItem> sysMenuHelp;
    std::shared_ptr<platform::MenuItem> sysMenuUninstall;
    std::shared_ptr<platform::Menu> sysMenuBlocks;
    std::vector<std::shared_ptr<platform::MenuItem>> sysMenuBlockItems;
    std::vector<std::shared_ptr<platform::MenuItem>> sysMenuDeviceBlockItems;
    // The start items of the block submenu that the agent would refuse as the block stood when the
    // submenu was filled: greyed, as the settings page greys them.
    std::vector<const platform::MenuItem*> refusedStarts;
};

// Puts the status item in the menu bar with its menu: "Open Stillmoor Blocker...", "Start a new
// block" with the block submenu, a separator, "About", "Help" and "Uninstall". Once, after
// start-up. "Help" is there because the tray is the only menu this agent has.
void buildStatusMenu(ShellState& state);

// The validation of every item with an action, each time the menu opens: whether it is enabled.
// "Uninstall" is disabled while a block is locked; "Start a new block" refills the block submenu
// (website & app blocks, then the device blocks after a separator, each kind in the order the
// settings page lists the blocks) and is enabled when the submenu holds anything; a start the agent
// would refuse is disabled; every other item is enabled.
bool rebuildBlocksMenu(ShellState& state, const platform::MenuItem& item);

// A click on a start item `item` of the block item `parent`, which showed the block `shown`: a
// website and application block starts at once, a device block once the user confirms, its end then
// counted from the answer; both only while the menu still offers such a start (the settings
// password does not guard starting; a device block only while device blocks are listed) and the
// block of that name is still `shown` and off, else nothing starts and a notification says why.
// `minutes` and `end` as startBlock takes them.
void startBlockFromMenu(ShellState& state, const platform::MenuItem& item, const platform::MenuItem* parent,
                        const ShownBlock& shown, Date end, std::int64_t minutes);

// "About": the standard About panel, with the agent brought forward as a regular application.
void about(ShellState& state);

}  // namespace stillmoor::shell
