/*
 * Wraps a workspace it owns and passes each Workspace call straight to it, keeping arguments and
 * results unchanged. A subclass overrides the calls it wants to change and reaches the wrapped
 * workspace through inner() for the rest, or to build on its answer. The wrapped workspace is
 * fixed at construction and lives as long as the wrapper.
 */
#pragma once

#include <memory>
#include <utility>

#include "platform/workspace.h"

namespace stillmoor::platform {

// Passes every call on to the workspace it wraps; a workspace derives from it and overrides only
// the calls it answers in its own way.
class ForwardingWorkspace : public Workspace {
public:
    // Every call dereferences the pointer unchecked, so it must not be null.
    explicit ForwardingWorkspace(std::unique_ptr<Workspace> inner) : inner_(std::move(inner)) {}

    // The front-most answer and whether it is known come from the wrapped workspace, so they agree
    // unless a subclass overrides one without the other.
    std::vector<RunningApplication> runningApplications() const override { return inner_->runningApplications(); }
    std::optional<RunningApplication> frontmostApplication() const override { return inner_->frontmostApplication(); }
    bool knowsFrontmostApplication() const override { return inner_->knowsFrontmostApplication(); }

    Status hide(int pid) override { return inner_->hide(pid); }
    bool isHidden(int pid) const override { return inner_->isHidden(pid); }
    std::uint64_t timesHidden(int pid) const override { return inner_->timesHidden(pid); }
    Status terminate(int pid) override { return inner_->terminate(pid); }
    Status forceTerminate(int pid) override { return inner_->forceTerminate(pid); }

    Status launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) override {
        return inner_->launchApplication(bundlePath, arguments);
    }
    Status openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                  const std::vector<std::string>& arguments) override {
        return inner_->openURLWithApplication(url, bundlePath, arguments);
    }
    Status openURL(const std::string& url) override { return inner_->openURL(url); }
    Status openFile(const std::filesystem::path& file) override { return inner_->openFile(file); }
    std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) const override {
        return inner_->applicationPathForBundleIdentifier(bundleIdentifier);
    }

    // The observation comes from the wrapped workspace, and so do the events its handler receives.
    std::unique_ptr<Observation> observe(EventHandler handler) override { return inner_->observe(std::move(handler)); }
    // Posting on the wrapper reaches handlers observed through it, because both go to the same
    // wrapped workspace.
    void post(const SystemEventInfo& info) override { inner_->post(info); }

protected:
    // Returns a reference rather than the pointer, so a subclass can call the wrapped workspace
    // but cannot replace or release it.
    Workspace& inner() const { return *inner_; }

private:
    // Constant after construction.
    const std::unique_ptr<Workspace> inner_;
};

}  // namespace stillmoor::platform
