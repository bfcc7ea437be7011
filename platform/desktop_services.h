#pragma once

#include <memory>
#include <string>

#include "platform/alerts.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/session.h"
#include "platform/status_menu.h"
#include "platform/workspace.h"

namespace stillmoor::platform {

// Where the desktop's services are to be found. On Linux: the message buses and X display of the
// process's environment, the session it names, and the platform's one switch for device actions.
struct DesktopEnvironment {
    std::string systemBusAddress;   // empty: no system bus
    std::string sessionBusAddress;  // empty: no session bus
    std::string sessionId;          // the login session to take when it is the user's
    std::string x11Display;         // empty: no X display
    bool graphicalSession = false;  // a display (X or Wayland) to open addresses on
    std::string searchPath;         // where to look for the desktop's address opener
    // Device blocks really lock, log out or power off unless this is off
    // (STILLMOOR_DEVICE_ACTIONS=print); then they only print what they would do.
    bool realDeviceActions = false;
    std::string runtimeFolder;  // the user's own folder for this session's files; empty: none

    static DesktopEnvironment fromEnvironment();
};

// The login session, user notifications, status item, alerts and workspace of this machine: for
// each, the desktop's own service when it answers at start, the console stand-in otherwise; the
// login session is logind's wherever there is a system bus, looked for in the background and again
// whenever it comes back, with the console standing in meanwhile (device actions that nothing can
// carry out then fail). The
// system events the services report (sleep, wake, power-off, screen lock, session switches,
// application activation) reach the workspace's observers through `events`, the queue the agent
// serves them on (its main queue), where the status menu is also worked and questions are answered.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    virtual Session& session() = 0;
    virtual Notifier& notifier() = 0;
    virtual Workspace& workspace() = 0;
    // The tray's item, or the console outline where no tray can show it.
    virtual StatusMenu& statusMenu() = 0;
    // The console's alerts; questions for a person go to the notification service's buttons.
    virtual Alerts& alerts() = 0;
    // One line naming the service behind each part, and why a stand-in took its place.
    virtual const std::string& description() const = 0;
};

// `paths`, `processes`, `clock` and `events` must outlive the services.
std::unique_ptr<DesktopServices> startDesktopServices(const DesktopEnvironment& environment, const Paths& paths,
                                                      Processes& processes, const Clock& clock, SerialQueue& events);

}  // namespace stillmoor::platform
