/*
 * Validates, prints and clicks the shared menus of status_menu.h, and numbers their items for a
 * host outside the process. MenuItemIds::layout walks the menu depth first and gives each item a
 * key at its level. It keeps a map of (parent number, key) pairs across calls, so a rebuilt menu
 * keeps the numbers it had. clickMenuPath runs validateMenu before its search, so the path follows
 * the enabled states the validator has just set. The outline functions render the same tree as
 * indented text for the console.
 */
#include "platform/status_menu.h"

namespace stillmoor::platform {
namespace {

// `depth` counts the levels still to print: a submenu is entered only when depth is above 1, so
// depth 1 prints the top level alone.
void appendOutline(const Menu& menu, int depth, const std::string& indent, std::string& out) {
    for (const auto& item : menu.items()) {
        out += indent;
        if (item->isSeparator()) {
            out += "---\n";
            continue;
        }
        out += item->title();
        if (item->submenu()) out += " >";
        if (!item->isEnabled()) out += " (disabled)";
        out += '\n';
        if (item->submenu() && depth > 1) appendOutline(*item->submenu(), depth - 1, indent + "  ", out);
    }
}

// The first non-separator item with exactly this title wins; a later item of the same title at
// that level cannot be reached by title.
std::shared_ptr<MenuItem> findItem(const Menu& menu, const std::string& title) {
    for (const auto& item : menu.items()) {
        if (!item->isSeparator() && item->title() == title) return item;
    }
    return nullptr;
}

// What an item is known by at its level, before items that read alike are told apart.
std::string keyOf(const MenuItem& item) {
    if (item.isSeparator()) return "separator";
    if (item.representedObject()) return "object:" + *item.representedObject();
    return "title:" + item.title();
}

}  // namespace

MenuLayoutItem MenuItemIds::layout(const Menu& menu, std::map<std::int32_t, MenuItemPlace>* places) {
    MenuLayoutItem root;
    root.opensSubmenu = true;
    appendChildren(menu, root, nullptr, true, places);
    return root;
}

void MenuItemIds::appendChildren(const Menu& menu, MenuLayoutItem& into, const std::shared_ptr<MenuItem>& parent,
                                 bool parentReachable, std::map<std::int32_t, MenuItemPlace>* places) {
    std::map<std::string, int> seen;
    for (const auto& item : menu.items()) {
        auto key = keyOf(*item);
        // Example: three separators at one level get the keys "separator", "separator#1" and
        // "separator#2". The count is per key, so the first of a kind keeps the plain key.
        if (int earlier = seen[key]++; earlier > 0) key += "#" + std::to_string(earlier);
        MenuLayoutItem entry;
        // The number depends on the parent's number (0 for the menu itself), so the same key under
        // two parents gets two numbers.
        entry.id = idOf(into.id, key);
        entry.title = item->title();
        entry.separator = item->isSeparator();
        entry.enabled = item->isEnabled();
        // Every item on the way must be enabled too: the whole submenu of a disabled item is still
        // listed, but unreachable.
        const bool reachable = parentReachable && entry.enabled && !entry.separator;
        if (places) (*places)[entry.id] = {item, parent, reachable};
        if (auto submenu = item->submenu()) {
            entry.opensSubmenu = true;
            appendChildren(*submenu, entry, item, reachable, places);
        }
        into.children.push_back(std::move(entry));
    }
}

std::int32_t MenuItemIds::idOf(std::int32_t parentId, const std::string& key) {
    // next_ is taken only for a (parent, key) pair not seen before, and it only grows. A known
    // pair keeps its number, and no number is given twice.
    auto [at, added] = ids_.try_emplace({parentId, key}, next_);
    if (added) ++next_;
    return at->second;
}

std::string consoleMenuOutline(const Menu& menu) {
    std::string text = "Status menu:\n";
    auto outline = menuOutline(menu, 2);
    for (std::size_t start = 0; start < outline.size();) {
        // Every outline line ends in '\n', so find always finds one here; each line is shifted two
        // spaces under the heading.
        auto end = outline.find('\n', start) + 1;
        text += "  " + outline.substr(start, end - start);
        start = end;
    }
    return text;
}

std::shared_ptr<MenuItem> MenuItem::make(std::string title, Action action) {
    return std::shared_ptr<MenuItem>(new MenuItem(std::move(title), std::move(action), false));
}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::shared_ptr<MenuItem>(new MenuItem({}, {}, true));
    // validateMenu skips separators, so a separator stays disabled.
    item->setEnabled(false);
    return item;
}

void validateMenu(const Menu& menu, const MenuValidator& validator) {
    // A copy: the validator may refill menus, this one included.
    auto items = menu.items();
    for (const auto& item : items) {
        if (item->isSeparator() || !item->hasAction()) continue;
        // With no validator, every item with an action is enabled.
        item->setEnabled(validator ? validator(*item) : true);
    }
    // The submenu is read only after the whole level is validated, so a submenu the validator just
    // replaced is the one walked.
    for (const auto& item : items) {
        if (auto submenu = item->submenu()) validateMenu(*submenu, validator);
    }
}

std::string menuOutline(const Menu& menu, int depth) {
    std::string out;
    if (depth > 0) appendOutline(menu, depth, "", out);
    return out;
}

bool clickMenuPath(const Menu& menu, const MenuValidator& validator, std::span<const std::string> titles) {
    if (titles.empty()) return false;
    validateMenu(menu, validator);
    // Held on the way down: the action may refill the menus it was clicked in.
    const Menu* level = &menu;
    std::shared_ptr<Menu> submenu;
    std::shared_ptr<MenuItem> parent;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto item = findItem(*level, titles[i]);
        if (!item || !item->isEnabled()) return false;
        if (i + 1 == titles.size()) {
            if (!item->hasAction()) return false;
            // `parent` is still null when the click is in the top menu.
            item->perform(parent.get());
            return true;
        }
        if (!item->submenu()) return false;
        submenu = item->submenu();
        level = submenu.get();
        parent = std::move(item);
    }
    return false;
}

}  // namespace stillmoor::platform
