/*
 * Records every workspace request under one mutex and answers queries from what the test has set.
 * Hide, terminate, launch and open calls go through record, which appends the request and then
 * fails it only if its kind was scripted to fail. No request changes the running applications,
 * visibility or paths. Visibility changes only through setStaysInView and iconify. Application
 * paths are keyed by lower-cased identifier, so lookups ignore ASCII case. Observers are held
 * apart from the mutex and fired by post.
 */
#include "platform/fake/fake_workspace.h"

#include <algorithm>

namespace stillmoor::platform {
namespace {

// Lower-cases only the bytes A to Z and leaves every other byte as it is, so "Org.Sample.Editor"
// becomes "org.sample.editor" and non-ASCII text is untouched.
std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

}  // namespace

void FakeWorkspace::setRunningApplications(std::vector<RunningApplication> applications) {
    MutexLock lock(mutex_);
    running_ = std::move(applications);
}

void FakeWorkspace::setFrontmostApplication(std::optional<RunningApplication> application) {
    MutexLock lock(mutex_);
    frontmost_ = std::move(application);
}

void FakeWorkspace::setKnowsFrontmostApplication(bool knows) {
    MutexLock lock(mutex_);
    knowsFrontmost_ = knows;
}

void FakeWorkspace::setApplicationPath(const std::string& bundleIdentifier, std::string bundlePath) {
    MutexLock lock(mutex_);
    // Setting a path again for the same identifier in any case replaces the earlier one.
    applicationPaths_[lowerAscii(bundleIdentifier)] = std::move(bundlePath);
}

void FakeWorkspace::setFails(Action action, bool fails) {
    MutexLock lock(mutex_);
    if (fails)
        failing_.insert(action);
    else
        failing_.erase(action);
}

void FakeWorkspace::setStaysInView(int pid, bool stays) {
    MutexLock lock(mutex_);
    if (stays)
        inView_.insert(pid);
    else
        inView_.erase(pid);
}

// The count starts at 0 through the map's default value, so the first iconify of a pid makes it 1.
void FakeWorkspace::iconify(int pid) {
    MutexLock lock(mutex_);
    inView_.erase(pid);
    ++timesHidden_[pid];
}

std::vector<FakeWorkspace::Request> FakeWorkspace::requests() const {
    MutexLock lock(mutex_);
    return requests_;
}

int FakeWorkspace::queries() const {
    MutexLock lock(mutex_);
    return queries_;
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() const {
    MutexLock lock(mutex_);
    // Each of the three getters adds one, so a single caller that asks for the running and the
    // front-most application adds 2.
    ++queries_;
    return running_;
}

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() const {
    MutexLock lock(mutex_);
    ++queries_;
    return frontmost_;
}

bool FakeWorkspace::knowsFrontmostApplication() const {
    MutexLock lock(mutex_);
    ++queries_;
    return knowsFrontmost_;
}

// Only recorded: isHidden and timesHidden stay as they were until the test calls iconify.
Status FakeWorkspace::hide(int pid) { return record({Action::hide, pid, {}, {}}); }

// Any pid never set to stay in view counts as hidden, including one the workspace has never heard
// of.
bool FakeWorkspace::isHidden(int pid) const {
    MutexLock lock(mutex_);
    return !inView_.contains(pid);
}

std::uint64_t FakeWorkspace::timesHidden(int pid) const {
    MutexLock lock(mutex_);
    auto times = timesHidden_.find(pid);
    // A pid never iconified has been hidden 0 times.
    return times == timesHidden_.end() ? 0 : times->second;
}

Status FakeWorkspace::terminate(int pid) { return record({Action::terminate, pid, {}, {}}); }

Status FakeWorkspace::forceTerminate(int pid) { return record({Action::forceTerminate, pid, {}, {}}); }

Status FakeWorkspace::launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) {
    // Launches carry no process, so pid is 0.
    return record({Action::launchApplication, 0, bundlePath, arguments});
}

Status FakeWorkspace::openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                             const std::vector<std::string>& arguments) {
    // The URL goes after the caller's arguments: arguments {"-a"} with URL "u" are recorded as
    // {"-a", "u"}.
    auto withAddress = arguments;
    withAddress.push_back(url);
    return record({Action::openURLWithApplication, 0, bundlePath, std::move(withAddress)});
}

Status FakeWorkspace::openURL(const std::string& url) { return record({Action::openURL, 0, url, {}}); }

Status FakeWorkspace::openFile(const std::filesystem::path& file) {
    return record({Action::openFile, 0, file.string(), {}});
}

std::optional<std::string> FakeWorkspace::applicationPathForBundleIdentifier(
    const std::string& bundleIdentifier) const {
    MutexLock lock(mutex_);
    auto found = applicationPaths_.find(lowerAscii(bundleIdentifier));
    if (found == applicationPaths_.end()) return std::nullopt;
    return found->second;
}

std::unique_ptr<Workspace::Observation> FakeWorkspace::observe(EventHandler handler) {
    return observers_.add(std::move(handler));
}

void FakeWorkspace::post(const SystemEventInfo& info) { observers_.post(info); }

// The failure check and the append happen under one lock, so a failing request is still recorded
// and requests() lists them in call order.
Status FakeWorkspace::record(Request request) {
    MutexLock lock(mutex_);
    bool fails = failing_.count(request.action) != 0;
    requests_.push_back(std::move(request));
    if (fails) return failed("the request fails as scripted");
    return {};
}

}  // namespace stillmoor::platform
