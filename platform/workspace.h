#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace stillmoor::platform {

struct RunningApplication {
    int pid = 0;
    std::string bundleIdentifier;  // empty when the application has none
    std::string name;              // localized name
    std::string bundlePath;        // the ".app" folder, empty for a bare executable
    std::string executablePath;
    bool active = false;
    bool hidden = false;
    bool finishedLaunching = true;

    bool operator==(const RunningApplication&) const = default;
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
// whose executable (or the bundle program it runs) lies under the root; hide, terminate and
// forceTerminate act only on those.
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
    // Whether frontmostApplication can tell at all: where it cannot, its answer "none" says
    // nothing of what the user sees.
    virtual bool knowsFrontmostApplication() const = 0;

    // Each request below fails with the reason it could not be made.

    // Fails when nothing of the application could be hidden.
    virtual Status hide(int pid) = 0;
    // Whether nothing of the application is in view now. A hide is a request that whoever shows
    // the windows may leave undone; this says whether it was done.
    virtual bool isHidden(int pid) const = 0;
    // How many times the application was seen going wholly out of view, whoever asked for it: a
    // hide carried out counts here even once the application is back in view. Only grows; stays 0
    // where nothing watches the windows.
    virtual std::uint64_t timesHidden(int pid) const = 0;
    virtual Status terminate(int pid) = 0;
    virtual Status forceTerminate(int pid) = 0;

    virtual Status launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) = 0;
    // Opens `url` in the application at `bundlePath`, started with `arguments` when it is not
    // running yet. On Linux: the application's executable with the arguments, then the address.
    virtual Status openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                          const std::vector<std::string>& arguments) = 0;
    // In the user's default browser.
    virtual Status openURL(const std::string& url) = 0;
    // Opens the local file `file` (an absolute path) with the application the desktop opens its kind
    // with, a page in the default browser. Fails when nothing here can open it.
    virtual Status openFile(const std::filesystem::path& file) = 0;
    virtual std::optional<std::string> applicationPathForBundleIdentifier(
        const std::string& bundleIdentifier) const = 0;

    // The handler runs on the thread that posts each event, until the observation is destroyed.
    virtual std::unique_ptr<Observation> observe(EventHandler handler) = 0;

    // Delivers an event to every observer, as the system does with its own. On Linux nothing else
    // produces them: the program posts what it learns by other means (a termination signal).
    virtual void post(const SystemEventInfo& info) = 0;
};

class Paths;
class Processes;

// On Linux: bundles under the root of `paths` (copied), processes through `processes` (which must
// outlive the workspace); no front-most application, and nothing can be hidden; hide and openURL
// print one line.
std::unique_ptr<Workspace> makeRealWorkspace(const Paths& paths, Processes& processes);

}  // namespace stillmoor::platform
