/*
 * Wraps an inner workspace. When an X11 display is connected, the front application and hiding go
 * through X11 window state; when an opener program was found, addresses and files are handed to it
 * as a spawned process. Without either, each call forwards to the inner workspace unchanged.
 * Applications are always looked up by pid in the inner workspace's running list.
 */
#include "platform/linux/desktop_workspace.h"

#include "platform/linux/console.h"

namespace stillmoor::platform {

bool hasURLScheme(const std::string& url) {
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isSchemeCharacter = [&](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    if (url.empty() || !isLetter(url[0])) return false;
    for (std::size_t i = 1; i < url.size(); ++i) {
        if (url[i] == ':') return true;
        if (!isSchemeCharacter(url[i])) return false;
    }
    return false;
}

DesktopWorkspace::DesktopWorkspace(std::unique_ptr<Workspace> inner, std::shared_ptr<X11ActiveWindow> display,
                                   Processes& processes, std::string opener)
    : ForwardingWorkspace(std::move(inner)),
      display_(std::move(display)),
      processes_(processes),
      opener_(std::move(opener)) {}

std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() const {
    if (!display_) return inner().frontmostApplication();
    auto pid = display_->activeWindowPid();
    // No active window pid means no front application, and the inner workspace is not asked.
    if (!pid) return std::nullopt;
    return activeApplication(*pid);
}

bool DesktopWorkspace::knowsFrontmostApplication() const {
    if (!display_) return inner().knowsFrontmostApplication();
    return display_->announcesActiveWindow();
}

Status DesktopWorkspace::hide(int pid) {
    if (!display_) return inner().hide(pid);
    // Like every other request, only an application's own process is acted on.
    if (!runningApplication(pid)) return failed("process " + std::to_string(pid) + " is no application here");
    if (!display_->iconifyWindowsOf(pid)) return failed("no window of it could be iconified");
    return {};
}

bool DesktopWorkspace::isHidden(int pid) const {
    if (!display_) return inner().isHidden(pid);
    return display_->windowsIconified(pid);
}

std::uint64_t DesktopWorkspace::timesHidden(int pid) const {
    if (!display_) return inner().timesHidden(pid);
    return display_->timesIconified(pid);
}

std::optional<RunningApplication> DesktopWorkspace::activeApplication(int pid) const {
    auto application = runningApplication(pid);
    // Only the returned copy is marked active.
    if (application) application->active = true;
    return application;
}

std::optional<RunningApplication> DesktopWorkspace::runningApplication(int pid) const {
    for (auto& application : inner().runningApplications()) {
        // The first running application with that pid is returned.
        if (application.pid == pid) return std::move(application);
    }
    return std::nullopt;
}

Status DesktopWorkspace::openURL(const std::string& url) {
    if (opener_.empty()) return inner().openURL(url);
    if (!hasURLScheme(url)) {
        printConsoleLine("[workspace] not opened: the text is not an address");
        return failed("the text is not an address");
    }
    return processes_.spawn(opener_, {url});
}

Status DesktopWorkspace::openFile(const std::filesystem::path& file) {
    if (opener_.empty()) return inner().openFile(file);
    // An absolute path cannot be taken for one of the opener's options.
    if (!file.is_absolute()) return failed("the path is not absolute");
    return processes_.spawn(opener_, {file.string()});
}

}  // namespace stillmoor::platform
