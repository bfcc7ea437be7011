#include "platform/linux/x11_active_window.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    x.clientList = intern("_NET_CLIENT_LIST");
    x.changeState = intern("WM_CHANGE_STATE");
    x.wmCheck = intern("_NET_SUPPORTING_WM_CHECK");
    x.wmState = intern("WM_STATE");
    if (x.activeWindow == XCB_ATOM_NONE || x.windowPid == XCB_ATOM_NONE || x.clientList == XCB_ATOM_NONE ||
        x.changeState == XCB_ATOM_NONE || x.wmCheck == XCB_ATOM_NONE || x.wmState == XCB_ATOM_NONE) {
        error = "the X display " + displayName + " does not answer";
        return std::nullopt;
    }
    x.connection = std::move(connection);
    return x;
}

// The window manager's list of clients is outside input: no more of it is read.
constexpr std::uint32_t kMostClients = 4096;
constexpr std::uint32_t kIconicState = 3;

// The 32-bit values of a property reply; none when it is absent or of another form.
std::vector<std::uint32_t> cardinalValues(const Reply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 32) return {};
    const auto length = xcb_get_property_value_length(reply.get());
    if (length < 4) return {};
    std::vector<std::uint32_t> values(static_cast<std::size_t>(length) / 4);
    std::memcpy(values.data(), xcb_get_property_value(reply.get()), values.size() * sizeof(std::uint32_t));
    return values;
}

// The first 32-bit value of a property; none when it is absent or of another form.
std::optional<std::uint32_t> cardinalProperty(const XConnection& x, xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type) {
    auto cookie = xcb_get_property(x.connection.get(), 0, window, property, type, 0, 1);
    auto values =
        cardinalValues(Reply<xcb_get_property_reply_t>(xcb_get_property_reply(x.connection.get(), cookie, nullptr)));
    if (values.empty()) return std::nullopt;
    return values.front();
}

// A process number as "_NET_WM_PID" holds it; none for one no process can have.
std::optional<int> processNumber(std::optional<std::uint32_t> value) {
    if (!value || *value == 0 || *value > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<int> activePid(const XConnection& x) {
    auto window = cardinalProperty(x, x.root, x.activeWindow, XCB_ATOM_WINDOW);
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
    return processNumber(cardinalProperty(x, *window, x.windowPid, XCB_ATOM_CARDINAL));
}

// The window manager's clients that belong to process `pid`.
std::vector<xcb_window_t> windowsOf(const XConnection& x, int pid) {
    auto* connection = x.connection.get();
    auto listCookie = xcb_get_property(connection, 0, x.root, x.clientList, XCB_ATOM_WINDOW, 0, kMostClients);
    const auto clients =
        cardinalValues(Reply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, listCookie, nullptr)));
    // All questions first, then the answers: one wait for the whole list, not one per window.
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(clients.size());
    for (auto window : clients)
        cookies.push_back(xcb_get_property(connection, 0, window, x.windowPid, XCB_ATOM_CARDINAL, 0, 1));
    std::vector<xcb_window_t> windows;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        // A window gone meanwhile answers with an error, which the reply function drops.
        auto pids =
            cardinalValues(Reply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookies[i], nullptr)));
        if (pids.empty() || processNumber(pids.front()) != pid) continue;
        // A window listed twice is asked once.
        if (std::find(windows.begin(), windows.end(), clients[i]) == windows.end()) windows.push_back(clients[i]);
    }
    return windows;
}

// Whether a window manager is at work: the root's "_NET_SUPPORTING_WM_CHECK" names a window whose
// own names itself. A window that is gone answers with an error, so names left behind count for nothing.
bool windowManagerRuns(const XConnection& x) {
    auto check = cardinalProperty(x, x.root, x.wmCheck, XCB_ATOM_WINDOW);
    if (!check || *check == XCB_WINDOW_NONE) return false;
    return cardinalProperty(x, *check, x.wmCheck, XCB_ATOM_WINDOW) == check;
}

bool iconified(const XConnection& x, int pid) {
    auto* connection = x.connection.get();
    const auto windows = windowsOf(x, pid);
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (auto window : windows) cookies.push_back(xcb_get_property(connection, 0, window, x.wmState, x.wmState, 0, 1));
    bool all = true;
    for (auto cookie : cookies) {
        xcb_generic_error_t* failure = nullptr;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &failure));
        Reply<xcb_generic_error_t> error(failure);
        // A window gone meanwhile shows nothing.
        if (error && error->error_code == XCB_WINDOW) continue;
        auto state = cardinalValues(reply);
        all = all && !state.empty() && state.front() == kIconicState;
    }
    // Nothing can be told over a lost connection.
    return all && !xcb_connection_has_error(connection);
}

bool iconify(const XConnection& x, int pid) {
    auto* connection = x.connection.get();
    std::vector<xcb_void_cookie_t> sent;
    for (auto window : windowsOf(x, pid)) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = x.changeState;
        message.data.data32[0] = kIconicState;
        sent.push_back(xcb_send_event_checked(connection, 0, x.root,
                                              XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                              reinterpret_cast<const char*>(&message)));
    }
    bool delivered = false;
    for (auto cookie : sent) {
        Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        delivered = delivered || !error;
    }
    // A lost connection reports no error for the requests it never carried.
    return delivered && !xcb_connection_has_error(connection);
}

// Asks for the property changes of each client the window manager lists, so that a watch hears of
// their "WM_STATE". A window gone meanwhile answers with an error, which the watch drops unread.
void watchClients(const XConnection& x) {
    auto* connection = x.connection.get();
    auto cookie = xcb_get_property(connection, 0, x.root, x.clientList, XCB_ATOM_WINDOW, 0, kMostClients);
    const auto clients =
        cardinalValues(Reply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookie, nullptr)));
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (auto window : clients) xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

// The process of `window` when the window manager keeps it iconified, and every other listed client
// of that process too.
std::optional<int> wholeProcessIconified(const XConnection& x, xcb_window_t window) {
    if (cardinalProperty(x, window, x.wmState, x.wmState) != kIconicState) return std::nullopt;
    auto pid = processNumber(cardinalProperty(x, window, x.windowPid, XCB_ATOM_CARDINAL));
    if (!pid || !iconified(x, *pid)) return std::nullopt;
    return pid;
}

// What the events waiting on a watch's connection tell, each read once.
struct WindowChanges {
    bool activeWindow = false;
    bool clientList = false;
    std::vector<xcb_window_t> clientStates;  // whose "WM_STATE" was set

    bool none() const { return !activeWindow && !clientList && clientStates.empty(); }
};

WindowChanges pendingChanges(const XConnection& x) {
    WindowChanges changes;
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(x.connection.get())}) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window == x.root) {
            changes.activeWindow = changes.activeWindow || notify->atom == x.activeWindow;
            changes.clientList = changes.clientList || notify->atom == x.clientList;
        } else if (notify->atom == x.wmState && notify->state == XCB_PROPERTY_NEW_VALUE &&
                   std::find(changes.clientStates.begin(), changes.clientStates.end(), notify->window) ==
                       changes.clientStates.end()) {
            changes.clientStates.push_back(notify->window);
        }
    }
    return changes;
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

bool X11ActiveWindow::announcesActiveWindow() const {
    MutexLock lock(mutex_);
    auto cookie = xcb_get_property(x_.connection.get(), 0, x_.root, x_.activeWindow, XCB_ATOM_WINDOW, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x_.connection.get(), cookie, nullptr));
    return reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && windowManagerRuns(x_);
}

bool X11ActiveWindow::iconifyWindowsOf(int pid) {
    if (pid <= 0) return false;
    MutexLock lock(mutex_);
    return iconify(x_, pid);
}

bool X11ActiveWindow::windowsIconified(int pid) const {
    if (pid <= 0) return false;
    MutexLock lock(mutex_);
    return iconified(x_, pid);
}

std::uint64_t X11ActiveWindow::timesIconified(int pid) const {
    MutexLock lock(iconified_->mutex);
    auto times = iconified_->times.find(pid);
    return times == iconified_->times.end() ? 0 : times->second;
}

std::unique_ptr<DescriptorWatch> X11ActiveWindow::watchWindows(std::function<void(int pid)> activated) const {
    std::string error;
    auto opened = openDisplay(displayName_, error);
    if (!opened) return nullptr;
    // Shared by the two callbacks of the watch, which run on its thread only.
    struct State {
        XConnection x;
        std::function<void(int)> activated;
        std::optional<int> lastPid;
        std::shared_ptr<IconifiedCounts> iconified;
    };
    auto state = std::make_shared<State>(State{std::move(*opened), std::move(activated), std::nullopt, iconified_});
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(state->x.connection.get(), state->x.root, XCB_CW_EVENT_MASK, &mask);
    watchClients(state->x);
    state->lastPid = activePid(state->x);
    auto handle = [state] {
        for (;;) {
            // Events that arrive during the queries below wait in the connection, read by the next pass.
            const auto changes = pendingChanges(state->x);
            if (xcb_connection_has_error(state->x.connection.get())) return false;
            if (changes.none()) return true;
            if (changes.clientList) watchClients(state->x);
            for (auto window : changes.clientStates) {
                auto pid = wholeProcessIconified(state->x, window);
                if (!pid) continue;
                MutexLock lock(state->iconified->mutex);
                ++state->iconified->times[*pid];
            }
            if (!changes.activeWindow) continue;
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
