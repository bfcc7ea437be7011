#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stillmoor::testing {

// The window manager of a virtual display, as far as a test needs one: it holds the root window's
// substructure redirection, so that what clients ask of the window manager arrives here, and it
// keeps the root's client list and active window ("_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW") as
// the test sets them. It maps and moves nothing.
class StandInWindowManager {
public:
    explicit StandInWindowManager(const std::string& display);
    ~StandInWindowManager();
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

    // False when the display cannot be reached or has a window manager already.
    bool started() const { return x_ != nullptr; }

    // The display's top-level windows, oldest first.
    std::vector<std::uint32_t> topLevelWindows() const;

    // Each returns once the server holds the new value.
    bool setClientList(const std::vector<std::uint32_t>& windows);
    bool setActiveWindow(std::uint32_t window);

    // Every window a client asked to have iconified (ICCCM "WM_CHANGE_STATE" with IconicState),
    // in the order the requests arrived since the start.
    std::vector<std::uint32_t> iconifyRequests();

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
    std::vector<std::uint32_t> iconified_;
};

}  // namespace stillmoor::testing
