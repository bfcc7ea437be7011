#include "platform/linux/desktop_workspace.h"

#include "platform/linux/console.h"

namespace stillmoor::platform {

bool hasURLScheme(const std::string& url) {
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isSchemeCharacter = [&](char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
    if (url.empty() || !isLetter(url[0])) return false;
    for (std::size_t i = 1; i < url.size(); ++i) {
        if (url[i] == ':') return true;
        if (!isSchemeCharacter(url[i])) return false;
    }
    return false;
}

DesktopWorkspace::DesktopWorkspace(std::unique_ptr<Workspace> inner, std::shared_ptr<const X11ActiveWindow> display,
                                   Processes& processes, std::string opener)
    : inner_(std::move(inner)), display_(std::move(display)), processes_(processes), opener_(std::move(opener)) {}

std::vector<RunningApplication> DesktopWorkspace::runningApplications() const {
    return inner_->runningApplications();
}

std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() const {
    if (!display_) return inner_->frontmostApplication();
    auto pid = display_->activeWindowPid();
    if (!pid) return std::nullopt;
    return activeApplication(*pid);
}

std::optional<RunningApplication> DesktopWorkspace::activeApplication(int pid) const {
    for (auto& application : inner_->runningApplications()) {
        if (application.pid != pid) continue;
        application.active = true;
        return std::move(application);
    }
    return std::nullopt;
}

bool DesktopWorkspace::hide(int pid) { return inner_->hide(pid); }

bool DesktopWorkspace::terminate(int pid) { return inner_->terminate(pid); }

bool DesktopWorkspace::forceTerminate(int pid) { return inner_->forceTerminate(pid); }

bool DesktopWorkspace::launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) {
    return inner_->launchApplication(bundlePath, arguments);
}

bool DesktopWorkspace::openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                              const std::vector<std::string>& arguments) {
    return inner_->openURLWithApplication(url, bundlePath, arguments);
}

bool DesktopWorkspace::openURL(const std::string& url) {
    if (opener_.empty()) return inner_->openURL(url);
    if (!hasURLScheme(url)) {
        printConsoleLine("[workspace] not opened: the text is not an address");
        return false;
    }
    return processes_.spawn(opener_, {url});
}

bool DesktopWorkspace::openFile(const std::filesystem::path& file) {
    if (opener_.empty()) return inner_->openFile(file);
    // An absolute path cannot be taken for one of the opener's options.
    return file.is_absolute() && processes_.spawn(opener_, {file.string()});
}

std::optional<std::string> DesktopWorkspace::applicationPathForBundleIdentifier(
    const std::string& bundleIdentifier) const {
    return inner_->applicationPathForBundleIdentifier(bundleIdentifier);
}

std::unique_ptr<Workspace::Observation> DesktopWorkspace::observe(EventHandler handler) {
    return inner_->observe(std::move(handler));
}

void DesktopWorkspace::post(const SystemEventInfo& info) { inner_->post(info); }

}  // namespace stillmoor::platform
