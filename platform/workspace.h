#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stillmoor::platform {

struct RunningApplication {
    int pid = 0;
    std::string bundleIdentifier;  // empty when the application has none
    std::string name;              // localized name
    std::string bundlePath;        // the ".app" folder, empty for a bare executable
    std::string executablePath;
    bool active = false;
    bool hidden = false;
};

enum class SystemEvent {
    willSleep,
    didWake,
    willPowerOff,
    sessionDidResignActive,
    sessionDidBecomeActive,
    screenLocked,
    screenUnlocked,
    applicationActivated,
    activeSpaceChanged,
};

struct SystemEventInfo {
    SystemEvent event;
    std::optional<RunningApplication> application;  // for applicationActivated
};

// Running applications and the system's session events. On Linux an application is a bundle
// folder under <root>/Applications, and a running application is a process of the current user
// whose executable lies under the root.
class Workspace {
public:
    class Observation {
    public:
        virtual ~Observation() = default;
    };
    using EventHandler = std::function<void(const SystemEventInfo&)>;

    virtual ~Workspace() = default;

    virtual std::vector<RunningApplication> runningApplications() const = 0;
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    virtual bool hide(int pid) = 0;
    virtual bool terminate(int pid) = 0;
    virtual bool forceTerminate(int pid) = 0;

    virtual bool launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) const = 0;

    virtual std::unique_ptr<Observation> observe(EventHandler handler) = 0;
};

}  // namespace stillmoor::platform
