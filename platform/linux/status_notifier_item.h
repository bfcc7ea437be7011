#pragma once

#include <memory>
#include <string>

#include "platform/dispatch.h"
#include "platform/linux/served_bus.h"
#include "platform/status_menu.h"

namespace stillmoor::platform {

// The status item as the tray of a Linux desktop shows it: a StatusNotifierItem registered with
// the session bus's watcher ("org.kde.StatusNotifierWatcher"), its menu offered as
// "com.canonical.dbusmenu". Whenever the tray is about to show the menu, the menu is validated
// again on the main queue before the tray is answered; a click runs its item there too. While no
// watcher is on the bus the menu is printed as the console outline, and the item is registered
// once a watcher appears.
class StatusNotifierItem final : public StatusMenu {
public:
    struct Attached {
        std::unique_ptr<StatusNotifierItem> item;  // null when the objects cannot be offered
        std::string error;
    };
    // Offers the item's objects on `bus`, which must outlive the item; the menu is worked on `main`.
    static Attached attach(ServedBus& bus, SerialQueue& main);
    ~StatusNotifierItem() override;

    void show(std::shared_ptr<Menu> menu, const std::string& imageName, MenuValidator validator) override;
    void setToolTip(const std::string& text) override;

    // Whether a watcher was on the bus when the item was offered.
    bool trayHostPresent() const { return hostAtStart_; }

    struct Core;  // shared with the work it queues

private:
    StatusNotifierItem(std::shared_ptr<Core> core, bool hostAtStart);

    std::shared_ptr<Core> core_;
    const bool hostAtStart_;
};

}  // namespace stillmoor::platform
