#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/bus.h"
#include "tests/support/child_process.h"

namespace stillmoor::testing {

// The tray of a desktop, played by tray_host.py on the bus at `address`: the watcher that items
// register with, and the host that opens an item's menu and clicks in it as a user would.
class TrayHost {
public:
    TrayHost(const std::filesystem::path& folder, const std::string& address);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // True once the watcher answers.
    bool started() const { return bus_ != nullptr; }

    // Each registration taken, as the registering connection's name and what it registered.
    std::vector<std::string> registrations();
    // The last registered item's menu as an outline (see platform::menuOutline), either as the tray
    // opens it (asking the item first) or as it last fetched it; none when the item does not answer.
    std::optional<std::string> outline(bool opening);
    // Opens the menu and each submenu on the way and clicks the item the titles lead to; false when
    // one on the way is missing or disabled.
    bool click(const std::vector<std::string>& titles);
    // The same, with the click sent `times` times in one EventGroup call, as a host may batch them.
    bool clickInOneGroup(const std::vector<std::string>& titles, std::uint32_t times);
    // The same in the menu as the tray last fetched it, opening nothing again, as a menu kept open.
    bool clickKept(const std::vector<std::string>& titles);
    // The item's icon name, pixmap size ("WIDTHxHEIGHT:BYTES") and tool tip text, read with all its
    // properties at once.
    struct Appearance {
        std::string iconName;
        std::string pixmap;
        std::string toolTip;
    };
    std::optional<Appearance> appearance();

private:
    platform::MessagePtr call(const char* method, const std::vector<std::string>& strings = {},
                              std::optional<bool> flag = std::nullopt, std::optional<std::uint32_t> times = {});

    std::unique_ptr<ChildProcess> process_;
    platform::BusPtr bus_;
};

}  // namespace stillmoor::testing
