/*
 * Plays the window manager's part on an X display for tests through one XCB connection. The
 * constructor connects, finds the requested screen's root, interns the atoms it needs, takes the
 * root's substructure redirection, and creates a 1×1 input-only check window named in
 * _NET_SUPPORTING_WM_CHECK. Only when every step succeeds does it keep the connection in x_ and
 * start the serving thread. That thread records iconify requests in iconified_ under mutex_, while
 * the test thread sets properties and reads state over the same connection. Destruction sets
 * stopping_ and joins the thread before x_ disconnects.
 */
#include "tests/support/window_manager.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace stillmoor::testing {
namespace {

// ICCCM WM_STATE values: NormalState is 1 and IconicState is 3.
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

// XCB hands out replies and errors as malloc'd memory that the caller must free, so this deleter
// calls std::free.
struct Free {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// Passing 0 for only_if_exists creates the atom if it is missing; a failed reply yields
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

// Owns the connection and disconnects on destruction, whether or not the constructor finished
// setting it up.
struct StandInWindowManager::Connection {
    ~Connection() { xcb_disconnect(connection); }

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t check = XCB_WINDOW_NONE;  // the window manager's own window
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t changeState = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;

    // The checked request plus xcb_request_check makes a round trip, so true means the server has
    // accepted the new value. An empty list leaves a property of length zero.
    bool setWindows(xcb_window_t window, xcb_atom_t property, const std::vector<std::uint32_t>& windows) {
        auto cookie = xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_WINDOW,
                                                  32, static_cast<std::uint32_t>(windows.size()), windows.data());
        Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        return !error && !xcb_connection_has_error(connection);
    }
};

StandInWindowManager::StandInWindowManager(const std::string& display, Iconifying iconifying)
    : iconifying_(iconifying) {
    auto x = std::make_unique<Connection>();
    int screenNumber = 0;
    x->connection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(x->connection)) return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(x->connection));
    // xcb_connect fills screenNumber from the display string, so ":1.2" gives screen 2. If there
    // are fewer screens, rem reaches 0 and the constructor leaves started() false.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return;
    x->root = screens.data->root;
    x->clientList = atom(x->connection, "_NET_CLIENT_LIST");
    x->activeWindow = atom(x->connection, "_NET_ACTIVE_WINDOW");
    x->changeState = atom(x->connection, "WM_CHANGE_STATE");
    x->wmState = atom(x->connection, "WM_STATE");
    const auto wmCheck = atom(x->connection, "_NET_SUPPORTING_WM_CHECK");
    // Only one client may hold the redirection: the window manager.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // A second client asking for this redirection gets an error, which is how an existing window
    // manager is detected.
    auto cookie = xcb_change_window_attributes_checked(x->connection, x->root, XCB_CW_EVENT_MASK, &mask);
    Reply<xcb_generic_error_t> error(xcb_request_check(x->connection, cookie));
    if (error || xcb_connection_has_error(x->connection)) return;
    x->check = xcb_generate_id(x->connection);
    // Never mapped and placed off-screen, but QueryTree still lists it, which is why
    // topLevelWindows removes it.
    xcb_create_window(x->connection, 0, x->check, x->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // EWMH asks for the check window to name itself and for the root to name the check window.
    if (!x->setWindows(x->check, wmCheck, {x->check}) || !x->setWindows(x->root, wmCheck, {x->check})) return;
    // x_ is set only here, so started() is true exactly when every step above succeeded. The
    // thread reads x_, so it must start after this assignment.
    x_ = std::move(x);
    server_ = std::thread([this] { serve(); });
}

StandInWindowManager::~StandInWindowManager() {
    // serve wakes at least every 20 ms, so the join waits roughly that long at most.
    stopping_ = true;
    if (server_.joinable()) server_.join();
}

void StandInWindowManager::serve() {
    auto* connection = x_->connection;
    while (!stopping_ && !xcb_connection_has_error(connection)) {
        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&wait, 1, 20);
        // Drains every queued event before polling again; Reply frees each one.
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
            // Masking with 0x7f clears the bit that marks events delivered by SendEvent, which is
            // how clients send WM_CHANGE_STATE to the root.
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            // Only ICCCM iconify requests count; other states and formats are skipped.
            if (message->type != x_->changeState || message->format != 32 || message->data.data32[0] != kIconicState)
                continue;
            // With Iconifying::ignored, the request is still recorded but WM_STATE stays
            // untouched.
            if (iconifying_ == Iconifying::carriedOut) {
                const std::uint32_t state[] = {kIconicState, XCB_WINDOW_NONE};
                // WM_STATE has its own atom as type and holds the state followed by the icon
                // window, here none.
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, message->window, x_->wmState, x_->wmState, 32, 2,
                                    state);
                // Told once the server holds it.
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            }
            // The lock pairs with iconifyRequests on the test thread.
            platform::MutexLock lock(mutex_);
            iconified_.push_back(message->window);
        }
    }
}

// Asks the server anew on each call; returns empty when not started or when the query fails.
std::vector<std::uint32_t> StandInWindowManager::topLevelWindows() const {
    if (!x_) return {};
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x_->connection, xcb_query_tree(x_->connection, x_->root), nullptr));
    if (!tree) return {};
    const auto* children = xcb_query_tree_children(tree.get());
    std::vector<std::uint32_t> windows(children, children + xcb_query_tree_children_length(tree.get()));
    windows.erase(std::remove(windows.begin(), windows.end(), x_->check), windows.end());
    return windows;
}

bool StandInWindowManager::setClientList(const std::vector<std::uint32_t>& windows) {
    return x_ && x_->setWindows(x_->root, x_->clientList, windows);
}

bool StandInWindowManager::setActiveWindow(std::uint32_t window) {
    return x_ && x_->setWindows(x_->root, x_->activeWindow, {window});
}

// Writes NormalState straight onto the client window and maps nothing; the checked request waits
// until the server holds the value.
bool StandInWindowManager::restore(std::uint32_t window) {
    if (!x_) return false;
    const std::uint32_t state[] = {kNormalState, XCB_WINDOW_NONE};
    auto cookie = xcb_change_property_checked(x_->connection, XCB_PROP_MODE_REPLACE, window, x_->wmState, x_->wmState,
                                              32, 2, state);
    Reply<xcb_generic_error_t> error(xcb_request_check(x_->connection, cookie));
    return !error && !xcb_connection_has_error(x_->connection);
}

// Returns a copy taken under the lock, so later requests do not change the caller's vector.
std::vector<std::uint32_t> StandInWindowManager::iconifyRequests() const {
    platform::MutexLock lock(mutex_);
    return iconified_;
}

}  // namespace stillmoor::testing
