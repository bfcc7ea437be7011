#include "app/shell/status_menu.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/enforcement/block_start.h"
#include "app/enforcement/start_request.h"
#include "app/shell/command_processor.h"
#include "app/shell/shell_state.h"
#include "app/shell/uninstall.h"
#include "app/shell/version.h"
#include "app/shell/window_actions.h"
#include "platform/dispatch.h"
#include "platform/mutex.h"
#include "shared/block_order.h"
#include "shared/block_text_names.h"
#include "shared/date_helpers.h"
#include "shared/password_areas.h"
#include "shared/product.h"
#include "shared/text_switches.h"

namespace stillmoor::shell {
namespace {

using platform::Menu;
using platform::MenuItem;

void doNothing(const MenuItem&, const MenuItem*) {}

// The block as the menu showed it: what a start chosen there is for.
using ShownBlockHeld = std::shared_ptr<const ShownBlock>;

// The members of a block that are lists.
const std::vector<shared::TextList shared::Block::*>& listMembers() {
    static const auto members = [] {
        std::vector<shared::TextList shared::Block::*> lists;
        for (const auto& field : shared::blockFields()) {
            if (const auto* list = std::get_if<shared::TextList shared::Block::*>(&field.member))
                lists.push_back(*list);
        }
        return lists;
    }();
    return members;
}

shared::Block withoutLists(shared::Block block) {
    for (const auto member : listMembers()) (block.*member).clear();
    return block;
}

// The starts of the block `name` as `settings` hold it; those the agent would refuse as the block
// stands are noted in `refused`, so that what is offered is what is taken.
std::shared_ptr<Menu> startSubmenu(ShellState& state, const shared::Settings& settings, const std::string& name,
                                   const ShownBlockHeld& shown, std::vector<const MenuItem*>& refused) {
    using Lock = enforcement::StartRequest::Lock;
    const bool deviceBlock = shared::isDeviceBlockName(name);
    const Date now = state.agent.platform.clock.now();
    const auto taken = [&](Lock lock) { return !enforcement::startRefusal(settings, name, lock, now); };
    auto submenu = std::make_shared<Menu>();
    if (!deviceBlock) {
        auto noLock =
            MenuItem::make("Start with no lock", [&state, shown](const MenuItem& item, const MenuItem* parent) {
                startBlockFromMenu(state, item, parent, *shown, state.agent.platform.clock.now(),
                                   enforcement::kStartWithNoLock);
            });
        if (!taken(Lock::none)) refused.push_back(noLock.get());
        submenu->addItem(std::move(noLock));
    }
    const std::string words = deviceBlock ? "Block this device for " : "Start and lock for ";
    const bool timedTaken = taken(Lock::timed);
    for (const auto& start : kTimedStarts) {
        auto timed = MenuItem::make(words + std::string(start.span), [&state, shown, minutes = start.minutes](
                                                                         const MenuItem& item, const MenuItem* parent) {
            auto end = shared::addingMinutes(state.agent.platform.clock.now(), minutes);
            startBlockFromMenu(state, item, parent, *shown, end, minutes);
        });
        if (!timedTaken) refused.push_back(timed.get());
        submenu->addItem(std::move(timed));
    }
    return submenu;
}

constexpr std::string_view kStartNeedsSettingsPassword =
    "Starting a block needs the settings password, so nothing was started. Start it in the settings page, which "
    "asks for the password.";
constexpr std::string_view kDeviceBlocksNotInMenu =
    "Device blocks are no longer offered in the menu, so nothing was started.";

// Why the menu offers no start of a block of this kind under `settings`; none when it does. The one
// rule for building the menu and for acting on a click or an answer, so that a menu kept open or a
// question already shown cannot start what the menu would no longer offer.
std::optional<std::string_view> whyMenuDoesNotOffer(const shared::SubSettings& settings, bool deviceBlock) {
    if (isAreaProtected(settings, shared::kStartingArea)) return kStartNeedsSettingsPassword;
    if (deviceBlock && !shared::isExactlyTrue(settings.frostlockMode)) return kDeviceBlocksNotInMenu;
    return std::nullopt;
}

// Why a start chosen from the menu (`minutes` long, or with no lock) would not start the block the
// person chose; none when it would. A menu shows the blocks as they were when it opened, and a
// question waits for its answer: meanwhile the block may have been started and locked, changed, or
// deleted and another given its name, the menu may no longer offer such starts, or the start may
// no longer be taken (the settings password come to guard the block's lock), and a start from the
// menu must never replace a lock, start what the person did not see, nor pass a guard set since.
std::optional<std::string> whyNotAsShown(const std::optional<shared::Settings>& settings, const std::string& name,
                                         const ShownBlock& shown, std::int64_t minutes, Date now) {
    if (!settings) return "The settings are not loaded, so nothing was started.";
    if (auto notOffered = whyMenuDoesNotOffer(settings->settings, shared::isDeviceBlockName(name)))
        return std::string(*notOffered);
    const std::string quoted = "\"" + std::string(shared::displayBlockName(name)) + "\"";
    auto block = settings->blocks.find(name);
    if (block == settings->blocks.end()) return quoted + " no longer exists, so nothing was started.";
    if (shared::isNotFalse(block->second.enabled)) return quoted + " is already running, so nothing was started.";
    if (!shown.isShownAs(block->second)) {
        return quoted +
               " was changed after you chose it, so nothing was started. Choose it in the menu again to start it "
               "as it is now.";
    }
    using Lock = enforcement::StartRequest::Lock;
    const Lock lock = minutes == enforcement::kStartWithNoLock ? Lock::none : Lock::timed;
    if (auto refusal = enforcement::startRefusal(*settings, name, lock, now)) return std::move(refusal->reason);
    return std::nullopt;
}

// Whether the block `name` is still the one the menu showed, off and taking the start chosen; if
// not, the person is told why nothing starts.
bool isStillAsShown(ShellState& state, const std::string& name, const ShownBlock& shown, std::int64_t minutes) {
    auto reason =
        whyNotAsShown(state.agent.currentSettings.copy(), name, shown, minutes, state.agent.platform.clock.now());
    if (!reason) return true;
    state.agent.platform.notifier.post(std::string(enforcement::kNotStartedTitle), *reason);
    return false;
}

UninstallContext uninstallContext(ShellState& state) {
    return {state.agent.platform.paths,   state.agent.platform.fileSystem,
            state.agent.platform.session, state.agent.platform.alerts,
            state.shell.presence,         state.agent.platform.processes,
            state.terminateAllowed,       state.agent.platform.console,
            state.agent.outputs};
}

}  // namespace

ShownBlock::ShownBlock(const shared::Block& block) : fields_(withoutLists(block)) {
    for (const auto member : listMembers()) lists_.push_back(digestOf(block.*member));
}

bool ShownBlock::isShownAs(const shared::Block& block) const {
    if (withoutLists(block) != fields_) return false;
    for (std::size_t at = 0; at < lists_.size(); ++at) {
        const auto& list = block.*listMembers()[at];
        if (list.size() != lists_[at].count || digestOf(list) != lists_[at]) return false;
    }
    return true;
}

ShownBlock::ListDigest ShownBlock::digestOf(const shared::TextList& list) {
    // 64 bits of its entries in order: a list changed meanwhile reads as the same one by chance alone.
    constexpr std::uint64_t kOffset = 14695981039346656037ULL;
    constexpr std::uint64_t kPrime = 1099511628211ULL;
    std::uint64_t digest = kOffset;
    for (const auto& entry : list) digest = (digest ^ std::hash<std::string_view>{}(entry)) * kPrime;
    return {list.size(), digest};
}

void buildStatusMenu(ShellState& state) {
    platform::assertOnMainQueue();
    auto& menu = state.statusMenu;
    menu.sysMenu = std::make_shared<Menu>();
    menu.sysMenuBlocks = std::make_shared<Menu>();
    menu.sysMenuOpen = MenuItem::make("Open Stillmoor Blocker...", [&state](const MenuItem&, const MenuItem*) {
        state.agent.runOnMainQueue([&state] { reloadMainWindow(state); });
    });
    menu.sysMenuStart = MenuItem::make("Start a new block", doNothing);
    menu.sysMenuStart->setSubmenu(menu.sysMenuBlocks);
    menu.sysMenuAbout = MenuItem::make("About", [&state](const MenuItem&, const MenuItem*) { about(state); });
    menu.sysMenuHelp = MenuItem::make("Help", [&state](const MenuItem&, const MenuItem*) { showHelp(state); });
    menu.sysMenuUninstall = MenuItem::make(
        "Uninstall", [&state](const MenuItem&, const MenuItem*) { uninstallApplication(uninstallContext(state)); });
    menu.sysMenu->addItem(menu.sysMenuOpen);
    menu.sysMenu->addItem(menu.sysMenuStart);
    menu.sysMenu->addItem(MenuItem::separator());
    menu.sysMenu->addItem(menu.sysMenuAbout);
    menu.sysMenu->addItem(menu.sysMenuHelp);
    menu.sysMenu->addItem(menu.sysMenuUninstall);
    state.shell.statusMenu.show(menu.sysMenu, "MenuIcon",
                                [&state](const MenuItem& item) { return rebuildBlocksMenu(state, item); });
}

bool rebuildBlocksMenu(ShellState& state, const MenuItem& item) {
    platform::assertOnMainQueue();
    auto& menu = state.statusMenu;
    if (&item == menu.sysMenuUninstall.get()) return !state.agent.outputs.current()->anyBlockLocked;
    if (&item != menu.sysMenuStart.get()) {
        return std::find(menu.refusedStarts.begin(), menu.refusedStarts.end(), &item) == menu.refusedStarts.end();
    }

    menu.sysMenuBlocks->removeAllItems();
    menu.refusedStarts.clear();
    menu.sysMenuBlockItems.clear();
    menu.sysMenuDeviceBlockItems.clear();
    auto settings = state.agent.currentSettings.copy();
    if (!settings) return true;

    // In the order the settings page lists them, each kind apart.
    for (const auto& name : shared::blockNames(settings->blocks, settings->additional.blocksOrder)) {
        const auto& block = settings->blocks.at(name);
        bool deviceBlock = shared::isDeviceBlockName(name);
        if (whyMenuDoesNotOffer(settings->settings, deviceBlock)) continue;
        auto blockItem = MenuItem::make(std::string(shared::displayBlockName(name)) + "...");
        blockItem->setRepresentedObject(name);
        bool off = !shared::isNotFalse(block.enabled);
        if (off) {
            blockItem->setSubmenu(
                startSubmenu(state, *settings, name, std::make_shared<const ShownBlock>(block), menu.refusedStarts));
        }
        blockItem->setEnabled(off);
        (deviceBlock ? menu.sysMenuDeviceBlockItems : menu.sysMenuBlockItems).push_back(std::move(blockItem));
    }

    for (const auto& blockItem : menu.sysMenuBlockItems) menu.sysMenuBlocks->addItem(blockItem);
    if (shared::isExactlyTrue(settings->settings.frostlockMode)) {
        menu.sysMenuBlocks->addItem(MenuItem::separator());
        for (const auto& blockItem : menu.sysMenuDeviceBlockItems) menu.sysMenuBlocks->addItem(blockItem);
    }
    return !menu.sysMenuBlocks->items().empty();
}

void startBlockFromMenu(ShellState& state, const MenuItem& item, const MenuItem* parent, const ShownBlock& shown,
                        Date end, std::int64_t minutes) {
    platform::assertOnMainQueue();
    std::string name = parent && parent->representedObject() ? *parent->representedObject() : std::string();
    if (!shared::isDeviceBlockName(name)) {
        platform::MutexLock lock(state.agent.blockMutex);
        // A refusal has been shown in a notification, a failed save on the console.
        if (isStillAsShown(state, name, shown, minutes)) {
            (void)enforcement::startBlock(enforcement::startContext(state.agent), enforcement::StartSource::menu, name,
                                          end, minutes);
        }
        return;
    }
    if (!isStillAsShown(state, name, shown, minutes)) return;
    platform::Alert confirmation{"Device Block Confirmation",
                                 "Are you sure you want to " + item.title() + "?",
                                 {"Yes", "No"},
                                 platform::AlertStyle::warning};
    // Only a person's "Yes" starts it, however long the answer takes, and only the block they were
    // asked about; its time runs from the answer, so a late "Yes" still blocks the device for the
    // time the person chose.
    state.agent.platform.alerts.ask(
        confirmation, [&state, name, asked = std::make_shared<const ShownBlock>(shown), end, minutes](int answer) {
            if (answer != 0) return;
            const Date answered = minutes > 0 ? shared::addingMinutes(state.agent.platform.clock.now(), minutes) : end;
            platform::MutexLock lock(state.agent.blockMutex);
            if (isStillAsShown(state, name, *asked, minutes)) {
                (void)enforcement::startDeviceBlock(enforcement::startContext(state.agent),
                                                    enforcement::StartSource::menu, name, answered, minutes);
            }
        });
}

void about(ShellState& state) {
    platform::assertOnMainQueue();
    char version[32];
    std::snprintf(version, sizeof version, "%.1f", kVersionNumber);
    state.shell.presence.orderFrontAboutPanel(shared::kApplicationName, version);
    state.shell.presence.setActivationPolicy(platform::ActivationPolicy::regular);
    state.shell.presence.activate();
}

}  // namespace stillmoor::shell
