#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace stillmoor::testing {

// The window manager of a virtual display, as far as a test needs one: it holds the root window's
// substructure redirection, so that what clients ask of the window manager arrives here, names its
// own window in "_NET_SUPPORTING_WM_CHECK" as a window manager at work does, and keeps the root's
// client list and active window ("_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW") as the test sets them.
// It iconifies a window on the client's request ("WM_STATE" IconicState) unless told to ignore such
// requests, and maps and moves nothing. It serves requests on a thread of its own until destroyed,
// which is to the display what killing a window manager is: the root keeps its properties.
class StandInWindowManager {
public:
    enum class Iconifying { carriedOut, ignored };

    explicit StandInWindowManager(const std::string& display, Iconifying iconifying = Iconifying::carriedOut);
    ~StandInWindowManager();
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

    // False when the display cannot be reached or has a window manager already.
    bool started() const { return x_ != nullptr; }

    // The display's top-level windows, oldest first, but for the window manager's own.
    std::vector<std::uint32_t> topLevelWindows() const;

    // Each returns once the server holds the new value.
    bool setClientList(const std::vector<std::uint32_t>& windows);
    bool setActiveWindow(std::uint32_t window);
    // Shows an iconified window again, as when the person clicks its icon ("WM_STATE" NormalState).
    bool restore(std::uint32_t window);

    // Every window a client asked to have iconified (ICCCM "WM_CHANGE_STATE" with IconicState),
    // in the order the requests arrived since the start.
    std::vector<std::uint32_t> iconifyRequests() const;

private:
    struct Connection;
    void serve();

    std::unique_ptr<Connection> x_;
    const Iconifying iconifying_;
    mutable platform::Mutex mutex_;
    std::vector<std::uint32_t> iconified_ GUARDED_BY(mutex_);
    std::atomic<bool> stopping_{false};
    std::thread server_;
};

}  // namespace stillmoor::testing
