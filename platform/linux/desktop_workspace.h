#pragma once

#include <memory>
#include <string>

#include "platform/forwarding_workspace.h"
#include "platform/linux/x11_active_window.h"
#include "platform/processes.h"

namespace stillmoor::platform {

// The workspace of a desktop session: the front-most application is the running application
// (as `inner` lists them) whose process shows the X server's active window, hiding one iconifies
// its process's windows, and addresses open with the desktop's own opener. Everything else is
// `inner`'s. Without a display, or without an opener, that part is `inner`'s too.
class DesktopWorkspace final : public ForwardingWorkspace {
public:
    // `display` and `opener` may be absent (null, empty); `processes` must outlive the workspace.
    DesktopWorkspace(std::unique_ptr<Workspace> inner, std::shared_ptr<X11ActiveWindow> display, Processes& processes,
                     std::string opener);

    std::optional<RunningApplication> frontmostApplication() const override;
    // Known while a window manager at work tells which window is active.
    bool knowsFrontmostApplication() const override;
    // The process's windows that the window manager lists, iconified; fails when it lists none.
    Status hide(int pid) override;
    // Whether the window manager keeps each of the process's windows that it lists iconified.
    bool isHidden(int pid) const override;
    // As often as the display's watch saw each listed window of the process iconified at once.
    std::uint64_t timesHidden(int pid) const override;
    Status openURL(const std::string& url) override;
    Status openFile(const std::filesystem::path& file) override;

    // The running application of process `pid`, marked active; none when `pid` is not one.
    std::optional<RunningApplication> activeApplication(int pid) const;

private:
    std::optional<RunningApplication> runningApplication(int pid) const;

    // Constant after construction.
    const std::shared_ptr<X11ActiveWindow> display_;
    Processes& processes_;
    const std::string opener_;
};

// Whether `url` begins with a scheme ("https:", "file:"...), so that no opener can take it for
// one of its options.
bool hasURLScheme(const std::string& url);

}  // namespace stillmoor::platform
