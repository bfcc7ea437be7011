#pragma once

#include <map>
#include <set>

#include "platform/mutex.h"
#include "platform/workspace.h"
#include "platform/workspace_observers.h"

namespace stillmoor::platform {

// A scripted workspace: running and front-most applications as set by the test, every request
// recorded in order. Requests change nothing by themselves and succeed unless the test makes their
// kind fail. `post` fires the observers.
class FakeWorkspace final : public Workspace {
public:
    enum class Action { hide, terminate, forceTerminate, launchApplication, openURLWithApplication, openURL, openFile };
    struct Request {
        Action action{};
        int pid = 0;                         // hide, terminate, forceTerminate
        std::string target;                  // the bundle path or, for openURL, the URL, for openFile the file
        std::vector<std::string> arguments;  // launchApplication; openURLWithApplication: then the URL
        bool operator==(const Request&) const = default;
    };

    void setRunningApplications(std::vector<RunningApplication> applications);
    void setFrontmostApplication(std::optional<RunningApplication> application);
    // Whether the front-most application can be known; it can unless the test says otherwise.
    void setKnowsFrontmostApplication(bool knows);
    void setApplicationPath(const std::string& bundleIdentifier, std::string bundlePath);
    // Requests of this kind are still recorded but fail.
    void setFails(Action action, bool fails = true);
    // Whether the process stays in view, whatever it is asked; every other one counts as hidden.
    void setStaysInView(int pid, bool stays = true);
    // What a window manager does with a hide it carries out: the process is out of view until the
    // test puts it back (`setStaysInView`), and counts one more time hidden.
    void iconify(int pid);

    std::vector<Request> requests() const;
    // How often the running or front-most applications, or whether the latter is known, were asked for.
    int queries() const;

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    bool knowsFrontmostApplication() const override;
    Status hide(int pid) override;
    bool isHidden(int pid) const override;
    std::uint64_t timesHidden(int pid) const override;
    Status terminate(int pid) override;
    Status forceTerminate(int pid) override;
    Status launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) override;
    Status openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                  const std::vector<std::string>& arguments) override;
    Status openURL(const std::string& url) override;
    Status openFile(const std::filesystem::path& file) override;
    std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) const override;
    std::unique_ptr<Observation> observe(EventHandler handler) override;
    void post(const SystemEventInfo& info) override;

private:
    Status record(Request request);

    mutable Mutex mutex_;
    std::vector<RunningApplication> running_ GUARDED_BY(mutex_);
    std::optional<RunningApplication> frontmost_ GUARDED_BY(mutex_);
    bool knowsFrontmost_ GUARDED_BY(mutex_) = true;
    std::map<std::string, std::string> applicationPaths_ GUARDED_BY(mutex_);  // by lower-cased identifier
    std::vector<Request> requests_ GUARDED_BY(mutex_);
    std::set<Action> failing_ GUARDED_BY(mutex_);
    std::set<int> inView_ GUARDED_BY(mutex_);
    std::map<int, std::uint64_t> timesHidden_ GUARDED_BY(mutex_);
    mutable int queries_ GUARDED_BY(mutex_) = 0;
    WorkspaceObservers observers_;
};

}  // namespace stillmoor::platform
