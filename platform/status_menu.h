#pragma once

#include <functional>
#include <limits>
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

// The application's item in the menu bar.
class StatusMenu {
public:
    virtual ~StatusMenu() = default;

    // Puts a square status item into the menu bar with `menu` as its menu and the application's image
    // `imageName` drawn as a template (tinted by the system), when the system has that image.
    // `validator` answers for the items with an action each time the menu opens.
    virtual void show(std::shared_ptr<Menu> menu, const std::string& imageName, MenuValidator validator) = 0;
};

// On Linux nobody can open the menu: it is validated once when shown and printed as an outline of
// its first two levels on standard output.
StatusMenu& consoleStatusMenu();

}  // namespace stillmoor::platform
