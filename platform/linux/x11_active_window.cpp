#include "platform/linux/x11_active_window.h"

#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace stillmoor::platform {
namespace {

struct Free {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

std::optional<XConnection> openDisplay(const std::string& displayName, std::string& error) {
    int screenNumber = 0;
    XcbPtr connection(xcb_connect(displayName.c_str(), &screenNumber));
    if (int failure = xcb_connection_has_error(connection.get())) {
        error = "cannot connect to the X display " + displayName + " (error " + std::to_string(failure) + ")";
        return std::nullopt;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        error = "the X display " + displayName + " has no screen " + std::to_string(screenNumber);
        return std::nullopt;
    }
    XConnection x;
    x.root = screens.data->root;
    auto intern = [&](const char* name) {
        auto cookie = xcb_intern_atom(connection.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection.get(), cookie, nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    x.activeWindow = intern("_NET_ACTIVE_WINDOW");
    x.windowPid = intern("_NET_WM_PID");
    if (x.activeWindow == XCB_ATOM_NONE || x.windowPid == XCB_ATOM_NONE) {
        error = "the X display " + displayName + " does not answer";
        return std::nullopt;
    }
    x.connection = std::move(connection);
    return x;
}

// The first 32-bit value of a property; none when it is absent or of another form.
std::optional<std::uint32_t> cardinalProperty(const XConnection& x, xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type) {
    auto cookie = xcb_get_property(x.connection.get(), 0, window, property, type, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x.connection.get(), cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

std::optional<int> activePid(const XConnection& x) {
    auto window = cardinalProperty(x, x.root, x.activeWindow, XCB_ATOM_WINDOW);
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
    auto pid = cardinalProperty(x, *window, x.windowPid, XCB_ATOM_CARDINAL);
    if (!pid || *pid == 0 || *pid > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int>(*pid);
}

}  // namespace

X11ActiveWindow::Connected X11ActiveWindow::connect(const std::string& displayName) {
    Connected connected;
    auto x = openDisplay(displayName, connected.error);
    if (x) connected.display.reset(new X11ActiveWindow(displayName, std::move(*x)));
    return connected;
}

X11ActiveWindow::X11ActiveWindow(std::string displayName, XConnection connection)
    : displayName_(std::move(displayName)), x_(std::move(connection)) {}

std::optional<int> X11ActiveWindow::activeWindowPid() const {
    MutexLock lock(mutex_);
    return activePid(x_);
}

std::unique_ptr<DescriptorWatch> X11ActiveWindow::watchActivations(std::function<void(int pid)> activated) const {
    std::string error;
    auto opened = openDisplay(displayName_, error);
    if (!opened) return nullptr;
    // Shared by the two callbacks of the watch, which run on its thread only.
    struct State {
        XConnection x;
        std::function<void(int)> activated;
        std::optional<int> lastPid;
    };
    auto state = std::make_shared<State>(State{std::move(*opened), std::move(activated), std::nullopt});
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(state->x.connection.get(), state->x.root, XCB_CW_EVENT_MASK, &mask);
    state->lastPid = activePid(state->x);
    auto handle = [state] {
        auto* connection = state->x.connection.get();
        for (;;) {
            bool changed = false;
            while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
                changed = changed || notify->atom == state->x.activeWindow;
            }
            if (xcb_connection_has_error(connection)) return false;
            if (!changed) return true;
            // Events that arrive during the query wait in the connection, read by the next pass.
            auto pid = activePid(state->x);
            if (pid == state->lastPid) continue;
            // After a spell without an active window, the same process coming back is activated anew.
            state->lastPid = pid;
            if (pid) state->activated(*pid);
        }
    };
    auto next = [state] {
        xcb_flush(state->x.connection.get());
        return WatchWait{xcb_get_file_descriptor(state->x.connection.get()), POLLIN, -1};
    };
    return startDescriptorWatch(handle, next);
}

}  // namespace stillmoor::platform
