#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/descriptor_watch.h"
#include "platform/mutex.h"

namespace stillmoor::platform {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// One connection to an X server, with what it needs to find the active window and a process's
// windows.
struct XConnection {
    XcbPtr connection;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0;  // "_NET_ACTIVE_WINDOW" on the root window
    xcb_atom_t windowPid = 0;     // "_NET_WM_PID" on a client window
    xcb_atom_t clientList = 0;    // "_NET_CLIENT_LIST" on the root window
    xcb_atom_t changeState = 0;   // "WM_CHANGE_STATE", a client's request to the window manager
    xcb_atom_t wmCheck = 0;       // "_NET_SUPPORTING_WM_CHECK", on the root and the window manager's own window
    xcb_atom_t wmState = 0;       // "WM_STATE", the window manager's word on a client window
};

// The front-most window of an X server, as its window manager announces it on the root window:
// "_NET_ACTIVE_WINDOW" names the window, and the window's "_NET_WM_PID" the process that shows it.
// The window manager's list of its clients ("_NET_CLIENT_LIST") gives a process's windows.
class X11ActiveWindow {
public:
    struct Connected {
        std::unique_ptr<X11ActiveWindow> display;  // null when the server does not answer
        std::string error;
    };
    static Connected connect(const std::string& displayName);

    // The process of the active window; none without one, or when it does not say.
    std::optional<int> activeWindowPid() const;

    // Whether a window manager at work says which window is active: "_NET_ACTIVE_WINDOW" is on the
    // root window (be it naming none), and the root's "_NET_SUPPORTING_WM_CHECK" names a window that
    // exists and names itself. Any client can write the root's properties, and a window manager
    // that is gone leaves them behind: without the check they tell of no front-most window.
    bool announcesActiveWindow() const;

    // Asks the window manager to iconify each of its clients whose "_NET_WM_PID" is `pid`, as a
    // client asks for itself (ICCCM "WM_CHANGE_STATE", IconicState). True when at least one such
    // request reached the server without error; what the window manager makes of it is its own.
    bool iconifyWindowsOf(int pid);

    // Whether the window manager keeps every client of process `pid` iconified ("WM_STATE" is
    // IconicState); true when it lists none.
    bool windowsIconified(int pid) const;

    // How many times the watch below saw every listed client of process `pid` iconified, each time
    // one of them became so; 0 without a watch.
    std::uint64_t timesIconified(int pid) const;

    // Calls `activated` with the process of each newly active window (a change of window within
    // the same process is none), and counts the iconifications of the clients, on a thread of its
    // own until the watch is destroyed. Null when the watch cannot be set up.
    std::unique_ptr<DescriptorWatch> watchWindows(std::function<void(int pid)> activated) const;

    const std::string& displayName() const { return displayName_; }

private:
    X11ActiveWindow(std::string displayName, XConnection connection);

    // What a watch counted; it outlives the display, and the watch thread writes it.
    struct IconifiedCounts {
        Mutex mutex;
        std::map<int, std::uint64_t> times GUARDED_BY(mutex);
    };

    const std::string displayName_;
    mutable Mutex mutex_;
    XConnection x_ GUARDED_BY(mutex_);
    const std::shared_ptr<IconifiedCounts> iconified_ = std::make_shared<IconifiedCounts>();
};

}  // namespace stillmoor::platform
