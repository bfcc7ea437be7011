#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace stillmoor::platform {

class Menu;

// One entry of a menu: a titled item or a separator line. Items are shared, so the code that built a
// menu can recognise its own items when they are validated and refill a submenu in place.
class MenuItem {
public:
    // What a click does. `parent` is the item whose submenu holds the clicked one, null in the top menu.
    using Action = std::function<void(const MenuItem& item, const MenuItem* parent)>;

    static std::shared_ptr<MenuItem> make(std::string title, Action action = {});
    static std::shared_ptr<MenuItem> separator();

    const std::string& title() const { return title_; }
    bool isSeparator() const { return separator_; }
    bool hasAction() const { return static_cast<bool>(action_); }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // A text the builder attaches to find its way back from a click.
    const std::optional<std::string>& representedObject() const { return representedObject_; }
    void setRepresentedObject(std::string value) { representedObject_ = std::move(value); }

    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> submenu) { submenu_ = std::move(submenu); }

    void perform(const MenuItem* parent) const {
        if (action_) action_(*this, parent);
    }

private:
    MenuItem(std::string title, Action action, bool separator)
        : title_(std::move(title)), action_(std::move(action)), separator_(separator) {}

    std::string title_;
    Action action_;
    bool separator_;
    bool enabled_ = true;
    std::optional<std::string> representedObject_;
    std::shared_ptr<Menu> submenu_;
};

class Menu {
public:
    void addItem(std::shared_ptr<MenuItem> item) { items_.push_back(std::move(item)); }
    void removeAllItems() { items_.clear(); }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }

private:
    std::vector<std::shared_ptr<MenuItem>> items_;
};

// Answers whether an item with an action is enabled. It is asked again each time the item's menu
// opens, and may refill the item's submenu before that submenu is looked at.
using MenuValidator = std::function<bool(const MenuItem& item)>;

// What opening `menu` and each of its submenus does before anything shows: every item with an action
// takes the validator's answer (enabled when there is no validator), each level before the submenus
// below it. Items without an action keep the state their builder gave them.
void validateMenu(const Menu& menu, const MenuValidator& validator);

// The menu as an indented outline, one line per item, two more spaces per level: a separator is
// "---", an item with a submenu ends in " >", a disabled one in " (disabled)". Levels below `depth`
// (1: the top menu alone) are left out.
std::string menuOutline(const Menu& menu, int depth = std::numeric_limits<int>::max());

// Opens `menu` as a user would and clicks the item reached through the submenus whose titles
// `titles` names in turn. False, with nothing done, when an item on the way is missing or disabled,
// one before the last has no submenu, or the last has no action.
bool clickMenuPath(const Menu& menu, const MenuValidator& validator, std::span<const std::string> titles);

// A menu as it stands, the way a host outside the process is shown it: each item under a number
// of its own.
struct MenuLayoutItem {
    std::int32_t id = 0;  // 0: the menu itself
    std::string title;
    bool separator = false;
    bool enabled = true;
    bool opensSubmenu = false;  // its items are `children`, which may be none
    std::vector<MenuLayoutItem> children;

    bool operator==(const MenuLayoutItem&) const = default;
};

// Where a numbered item is in the menu, with the item whose submenu holds it (null at the top).
struct MenuItemPlace {
    std::shared_ptr<MenuItem> item;
    std::shared_ptr<MenuItem> parent;
    // The item and every item on the way to it are enabled: a user can click it.
    bool reachable = false;
};

// Numbers for the items of one menu that outlast its rebuilds, so that a host holding an older
// layout still clicks what it showed. An item is known by the way to it: at each level its
// represented object, else its title, with the items that read alike at one level (separators
// among them) told apart by their order. An item built anew in place of another gets that one's
// number; a number once given never names another item.
class MenuItemIds {
public:
    // The layout of `menu` as it now stands. `places`, when given, receives every numbered item.
    MenuLayoutItem layout(const Menu& menu, std::map<std::int32_t, MenuItemPlace>* places = nullptr);

private:
    void appendChildren(const Menu& menu, MenuLayoutItem& into, const std::shared_ptr<MenuItem>& parent,
                        bool parentReachable, std::map<std::int32_t, MenuItemPlace>* places);
    std::int32_t idOf(std::int32_t parentId, const std::string& key);

    std::map<std::pair<std::int32_t, std::string>, std::int32_t> ids_;
    std::int32_t next_ = 1;
};

// The application's item in the menu bar.
class StatusMenu {
public:
    virtual ~StatusMenu() = default;

    // Puts a square status item into the menu bar with `menu` as its menu and the application's image
    // `imageName` drawn as a template (tinted by the system), when the system has that image.
    // `validator` answers for the items with an action each time the menu opens.
    virtual void show(std::shared_ptr<Menu> menu, const std::string& imageName, MenuValidator validator) = 0;

    // The text shown when the pointer rests on the item; empty for none.
    virtual void setToolTip(const std::string& text) = 0;
};

// The menu as an outline on standard output: it is validated once when shown and its first two
// levels are printed. For a machine where nothing can show the item.
StatusMenu& consoleStatusMenu();

// What consoleStatusMenu prints for `menu` as it stands.
std::string consoleMenuOutline(const Menu& menu);

}  // namespace stillmoor::platform
