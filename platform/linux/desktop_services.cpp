#include "platform/desktop_services.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/linux/console.h"
#include "platform/linux/desktop_workspace.h"
#include "platform/linux/freedesktop_notifier.h"
#include "platform/linux/logind_session.h"
#include "platform/linux/notification_questions.h"
#include "platform/linux/served_bus.h"
#include "platform/linux/status_notifier_item.h"
#include "platform/linux/x11_active_window.h"

namespace stillmoor::platform {
namespace {

constexpr std::string_view kDefaultSystemBus = "unix:path=/run/dbus/system_bus_socket";
constexpr std::string_view kOpener = "xdg-open";

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A path as a value of a bus address, where all but a few characters are written "%XX".
std::string escapedAddressValue(std::string_view path) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (unsigned char c : path) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                     c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            // Each byte outside the plain set becomes '%' and two lower-case hex digits, high
            // nibble first, so a space (0x20) becomes "%20". Bytes are taken unsigned so that
            // bytes of UTF-8 text index the table within range.
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xf];
        }
    }
    return escaped;
}

// The opener's full path when it is an executable file in one of `searchPath`'s folders.
std::string findProgram(std::string_view name, std::string_view searchPath) {
    // Folders are tried in PATH order and the first executable regular file wins. With
    // "/usr/bin::/bin" the empty middle entry is skipped, and an error from the file check counts
    // as not found.
    while (!searchPath.empty()) {
        auto colon = searchPath.find(':');
        auto folder = searchPath.substr(0, colon);
        searchPath = colon == std::string_view::npos ? std::string_view() : searchPath.substr(colon + 1);
        if (folder.empty()) continue;  // the working folder is no place to take a program from
        auto candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// The console's alerts, except that a question for a person goes to the notification service's
// buttons, where there is a session bus to reach it on.
class DesktopAlerts final : public Alerts {
public:
    // A modal alert cannot become a notification, so it always goes to the console.
    int runModal(const Alert& alert) override { return consoleAlerts().runModal(alert); }
    void ask(const Alert& alert, std::function<void(int)> answered) override {
        if (questions_) {
            questions_->ask(alert, std::move(answered));
        } else {
            // The answer callback is dropped uncalled; reason_ says why nobody was asked.
            printConsoleLine(unansweredLine(alert, reason_));
        }
    }

    // Before any question is asked.
    void askThrough(NotificationQuestions* questions, std::string reason) {
        // A null questions pointer sends every later question to the console, quoting reason.
        questions_ = questions;
        reason_ = std::move(reason);
    }

private:
    NotificationQuestions* questions_ = nullptr;
    std::string reason_ = "nobody can answer here";
};

// Where logind cannot be reached at all: the console stands in for the session, and a device
// action, which nothing can carry out, is printed and told as failed.
class SessionWithoutLogind final : public Session {
public:
    // Everything except the device actions is still taken from realSession().
    std::string loginName() const override { return realSession().loginName(); }
    std::string consoleUser() const override { return realSession().consoleUser(); }
    std::optional<unsigned> consoleUserId() const override { return realSession().consoleUserId(); }
    bool screenLocked() const override { return realSession().screenLocked(); }
    double idleSeconds() const override { return realSession().idleSeconds(); }
    SystemVersion systemVersion() const override { return realSession().systemVersion(); }
    std::optional<std::string> computerName() const override { return realSession().computerName(); }

    void lockScreen(DeviceActionDone done) override { refuse("Session: lock screen", done); }
    void logOut(DeviceActionDone done) override { refuse("Session: log out", done); }
    void shutDown(DeviceActionDone done) override { refuse("Session: shut down", done); }

private:
    // The action is printed, then its failure with LogindSession::kNotFound, and done, when given,
    // receives that same text.
    static void refuse(const std::string& line, const DeviceActionDone& done) {
        printConsoleLine(line);
        printConsoleLine(line + " failed: " + LogindSession::kNotFound);
        if (done) done(std::string(LogindSession::kNotFound));
    }
};

class LinuxDesktopServices final : public DesktopServices {
public:
    LinuxDesktopServices(const DesktopEnvironment& environment, const Paths& paths, Processes& processes,
                         const Clock& clock, SerialQueue& events) {
        // front stays "none" when there is no X11 display. A failed connection puts its error in
        // the description instead.
        std::string front = "none";
        if (!environment.x11Display.empty()) {
            auto connected = X11ActiveWindow::connect(environment.x11Display);
            display_ = std::move(connected.display);
            front = display_ ? "X11 " + environment.x11Display : "none (" + connected.error + ")";
        }
        // The opener is searched for only in a graphical session. An empty result leaves addresses
        // and files to the inner workspace.
        std::string opener = environment.graphicalSession ? findProgram(kOpener, environment.searchPath) : "";
        workspace_ =
            std::make_shared<DesktopWorkspace>(makeRealWorkspace(paths, processes), display_, processes, opener);

        // The workspace is captured weakly, so a task still queued after the services are gone
        // does nothing. hold travels with the task and is released only once the task has run.
        // events is captured by reference, so the queue must outlive the threads that call these
        // lambdas.
        std::weak_ptr<DesktopWorkspace> workspace = workspace_;
        auto post = [&events, workspace](const SystemEventInfo& info, std::shared_ptr<void> hold) {
            events.async([workspace, info, hold = std::move(hold)] {
                if (auto observed = workspace.lock()) observed->post(info);
            });
        };
        if (display_) {
            // The X11 thread only reports a pid. Looking up the application and posting the event
            // both happen on the events queue.
            activations_ = display_->watchWindows([&events, workspace](int pid) {
                events.async([workspace, pid] {
                    auto observed = workspace.lock();
                    if (!observed) return;
                    if (auto application = observed->activeApplication(pid))
                        observed->post({SystemEvent::applicationActivated, std::move(application)});
                });
            });
        }

        auto logind = LogindSession::connect(
            {environment.systemBusAddress, environment.sessionId, environment.realDeviceActions}, clock, post);
        logind_ = std::move(logind.session);
        // Which session logind gives is printed once it answers: the start does not wait for it.
        std::string session = "logind";
        // Without logind, real device actions go to SessionWithoutLogind, which refuses and
        // reports them. Otherwise session() falls through to realSession().
        if (!logind_) {
            session = "console (" + logind.error + ")";
            if (environment.realDeviceActions) withoutLogind_ = std::make_unique<SessionWithoutLogind>();
        }

        auto notifications = FreedesktopNotifier::connect(environment.sessionBusAddress);
        notifier_ = std::move(notifications.notifier);
        // A notifier that comes with error text connected but found no server yet, so notices stay
        // on the console until one starts. With no notifier at all, the first wording stands.
        std::string notices = "console (" + notifications.error + ")";
        if (notifier_ && notifications.error.empty()) notices = "freedesktop (" + notifier_->serverName() + ")";
        if (notifier_ && !notifications.error.empty())
            notices = "console (" + notifications.error + "; notices go to one that starts)";

        const std::string tray = startTray(environment.sessionBusAddress, events, clock);

        description_ = "Desktop services: session " + session + "; notifications " + notices + "; status menu " + tray +
                       "; front-most application " + front + "; addresses " + (opener.empty() ? "console" : opener) +
                       "; device actions " + (environment.realDeviceActions ? "real" : "printed only");
    }

    ~LinuxDesktopServices() override {
        // The threads go first: nothing they report may reach a workspace that is gone.
        activations_.reset();
        logind_.reset();
        // Alerts are detached from the questions before questions_ is destroyed. A later ask then
        // goes to the console with this reason rather than through a destroyed object.
        alerts_.askThrough(nullptr, "the agent is ending");
        trayItem_.reset();
        questions_.reset();
        sessionBus_.reset();
    }

    Session& session() override {
        if (logind_) return *logind_;
        if (withoutLogind_) return *withoutLogind_;
        return realSession();
    }
    Notifier& notifier() override { return notifier_ ? static_cast<Notifier&>(*notifier_) : consoleNotifier(); }
    Workspace& workspace() override { return *workspace_; }
    StatusMenu& statusMenu() override { return trayItem_ ? static_cast<StatusMenu&>(*trayItem_) : consoleStatusMenu(); }
    Alerts& alerts() override { return alerts_; }
    const std::string& description() const override { return description_; }

private:
    // The tray's item and the questions on a session-bus connection of their own, served on a
    // thread; what the desktop-services line says of the status menu.
    std::string startTray(const std::string& address, SerialQueue& main, const Clock& clock) {
        // Questions and tray are attached before serve() starts the serving thread, so the bus is
        // set up while no other thread uses it. If serve fails, the local questions and tray are
        // destroyed on return before the bus they hang on, because they were declared after it.
        auto opened = ServedBus::open(address, "stillmoor-tray", "Session bus");
        if (!opened.bus) {
            alerts_.askThrough(nullptr, "no session bus");
            return "console outline (no session bus: " + opened.error + ")";
        }
        std::string questionsError;
        auto questions = NotificationQuestions::attach(*opened.bus, main, clock, questionsError);
        auto tray = StatusNotifierItem::attach(*opened.bus, main);
        if (!opened.bus->serve()) {
            alerts_.askThrough(nullptr, "the session bus cannot be served");
            return "console outline (the session bus cannot be served)";
        }
        sessionBus_ = std::move(opened.bus);
        questions_ = std::move(questions);
        trayItem_ = std::move(tray.item);
        // questionsError is passed even when questions were attached, but DesktopAlerts uses its
        // reason only while questions_ is null.
        alerts_.askThrough(questions_.get(), questionsError);
        if (!trayItem_) return "console outline (" + tray.error + ")";
        // The wording depends on whether a tray host is present right now; an item with no host
        // still stays attached.
        if (trayItem_->trayHostPresent()) return "tray";
        return "console outline (no tray host on the session bus; the item is offered to one that starts)";
    }

    std::shared_ptr<X11ActiveWindow> display_;
    std::shared_ptr<DesktopWorkspace> workspace_;
    std::unique_ptr<DescriptorWatch> activations_;
    std::unique_ptr<LogindSession> logind_;
    std::unique_ptr<SessionWithoutLogind> withoutLogind_;
    std::unique_ptr<FreedesktopNotifier> notifier_;
    DesktopAlerts alerts_;
    // Served by a thread of its own; the item and the questions go before it.
    std::unique_ptr<ServedBus> sessionBus_;
    std::unique_ptr<NotificationQuestions> questions_;
    std::unique_ptr<StatusNotifierItem> trayItem_;
    std::string description_;
};

}  // namespace

DesktopEnvironment DesktopEnvironment::fromEnvironment() {
    DesktopEnvironment environment;
    environment.systemBusAddress = variable("DBUS_SYSTEM_BUS_ADDRESS");
    // Falls back to the standard system socket when the variable is unset or empty.
    if (environment.systemBusAddress.empty()) environment.systemBusAddress = kDefaultSystemBus;
    environment.sessionBusAddress = variable("DBUS_SESSION_BUS_ADDRESS");
    // With no session bus address given, the bus socket in the runtime folder is used.
    // XDG_RUNTIME_DIR /run/user/1000 gives "unix:path=/run/user/1000/bus", because every character
    // there is plain.
    if (auto runtime = variable("XDG_RUNTIME_DIR"); environment.sessionBusAddress.empty() && !runtime.empty())
        environment.sessionBusAddress = "unix:path=" + escapedAddressValue(runtime + "/bus");
    environment.sessionId = variable("XDG_SESSION_ID");
    // Under Wayland the X server knows only its own windows, not which one is in front.
    const bool wayland = !variable("WAYLAND_DISPLAY").empty();
    // Under Wayland the X11 display is left empty even when DISPLAY is set. Either variable still
    // marks the session graphical, which turns the opener on.
    if (!wayland) environment.x11Display = variable("DISPLAY");
    environment.graphicalSession = wayland || !variable("DISPLAY").empty();
    environment.searchPath = variable("PATH");
    environment.runtimeFolder = variable("XDG_RUNTIME_DIR");
    // Real unless asked not to: a device block that only prints blocks nothing.
    environment.realDeviceActions = variable("STILLMOOR_DEVICE_ACTIONS") != "print";
    return environment;
}

std::unique_ptr<DesktopServices> startDesktopServices(const DesktopEnvironment& environment, const Paths& paths,
                                                      Processes& processes, const Clock& clock, SerialQueue& events) {
    // The constructor does all the connecting, so the services come back fully built, with
    // fallbacks in place of whatever failed.
    return std::make_unique<LinuxDesktopServices>(environment, paths, processes, clock, events);
}

}  // namespace stillmoor::platform
