#pragma once

#include <memory>
#include <string>

#include "platform/linux/x11_active_window.h"
#include "platform/processes.h"
#include "platform/workspace.h"

namespace stillmoor::platform {

// The workspace of a desktop session: the front-most application is the running application
// (as `inner` lists them) whose process shows the X server's active window, and addresses open
// with the desktop's own opener. Everything else is `inner`'s. Without a display, or without an
// opener, that part is `inner`'s too.
class DesktopWorkspace final : public Workspace {
public:
    // `display` and `opener` may be absent (null, empty); `processes` must outlive the workspace.
    DesktopWorkspace(std::unique_ptr<Workspace> inner, std::shared_ptr<const X11ActiveWindow> display,
                     Processes& processes, std::string opener);

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;

    bool hide(int pid) override;
    bool terminate(int pid) override;
    bool forceTerminate(int pid) override;

    bool launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) override;
    bool openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                const std::vector<std::string>& arguments) override;
    bool openURL(const std::string& url) override;
    bool openFile(const std::filesystem::path& file) override;
    std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) const override;

    std::unique_ptr<Observation> observe(EventHandler handler) override;
    void post(const SystemEventInfo& info) override;

    // The running application of process `pid`, marked active; none when `pid` is not one.
    std::optional<RunningApplication> activeApplication(int pid) const;

private:
    // Constant after construction.
    const std::unique_ptr<Workspace> inner_;
    const std::shared_ptr<const X11ActiveWindow> display_;
    Processes& processes_;
    const std::string opener_;
};

// Whether `url` begins with a scheme ("https:", "file:"...), so that no opener can take it for
// one of its options.
bool hasURLScheme(const std::string& url);

}  // namespace stillmoor::platform
