#include "platform/status_menu.h"

namespace stillmoor::platform {
namespace {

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

std::shared_ptr<MenuItem> findItem(const Menu& menu, const std::string& title) {
    for (const auto& item : menu.items()) {
        if (!item->isSeparator() && item->title() == title) return item;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<MenuItem> MenuItem::make(std::string title, Action action) {
    return std::shared_ptr<MenuItem>(new MenuItem(std::move(title), std::move(action), false));
}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::shared_ptr<MenuItem>(new MenuItem({}, {}, true));
    item->setEnabled(false);
    return item;
}

void validateMenu(const Menu& menu, const MenuValidator& validator) {
    // A copy: the validator may refill menus, this one included.
    auto items = menu.items();
    for (const auto& item : items) {
        if (item->isSeparator() || !item->hasAction()) continue;
        item->setEnabled(validator ? validator(*item) : true);
    }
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
