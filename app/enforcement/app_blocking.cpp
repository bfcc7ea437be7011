#include "app/enforcement/app_blocking.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/enforcement/process_probes.h"
#include "app/engine/notifications.h"
#include "app/stats/block_events.h"
#include "platform/program_ending.h"
#include "platform/property_list.h"
#include "platform/read_limits.h"
#include "shared/lower_case.h"
#include "shared/percent_decoding.h"
#include "shared/text_switches.h"

namespace stillmoor::enforcement {
namespace {

namespace fs = std::filesystem;
using agent::ListedEntry;
using platform::RunningApplication;

constexpr std::string_view kFinderIdentifier = "com.apple.finder";
constexpr std::string_view kActivityMonitorIdentifier = "com.apple.activitymonitor";
// How long a window manager has to carry out a hide before the program counts as still in view.
constexpr double kSecondsToHide = 2;

constexpr std::string_view kBlockedTitle = "Application blocked!";
constexpr std::string_view kAppKind = "\" was added as an app in your \"";
constexpr std::string_view kFileKind = "\" was added as a binary file in your \"";
constexpr std::string_view kFolderKind = "\" was added as a folder in your \"";
constexpr std::string_view kActivityMonitorTitle = "Activity Monitor blocked!";
constexpr std::string_view kActivityMonitorBody =
    "Activity Monitor was blocked by Stillmoor Blocker because a block is enabled along with the 'block Activity "
    "Monitor' setting under Settings > Block Strictness.";

// What one pass does, decided from the settings at its start; all off without settings.
struct PassFlags {
    bool activityMonitorGuard = false;
    bool quickLookGuard = false;
    bool paused = false;
    bool minimize = false;
};

PassFlags passFlags(const std::optional<shared::Settings>& settings, const agent::EngineOutputs& outputs) {
    PassFlags flags;
    if (!settings) return flags;
    flags.activityMonitorGuard = outputs.blockingNow && shared::isExactlyTrue(settings->settings.blockTaskManager);
    flags.quickLookGuard = outputs.blockingNow && shared::isExactlyTrue(settings->settings.blockTaskManagerChrome);
    flags.paused = shared::isNotFalse(settings->additional.paused);
    flags.minimize = settings->settings.blockMode == shared::kMinimizeMode;
    return flags;
}

// A folder or program-file entry as compared: without backslashes, lower-cased.
std::string entryForm(std::string_view entry) {
    std::string text;
    for (char c : entry) {
        if (c != '\\') text += c;
    }
    return shared::lowerCased(text);
}

// An applications entry "<name>:<identifier>": the identifier lower-cased is its key, the name
// its fallback name. Without a colon it has no key.
struct AppEntry {
    std::string key;
    std::string fallbackName;
};
std::optional<AppEntry> readAppEntry(std::string_view entry) {
    auto colon = entry.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return AppEntry{shared::lowerCased(entry.substr(colon + 1)), std::string(entry.substr(0, colon))};
}

void announce(const GuardContext& context, std::string_view shownName, std::string_view reason, std::string_view kind,
              std::string_view blockName) {
    auto settings = context.currentSettings.copy();
    if (!settings || !shared::isExactlyTrue(settings->settings.notifyBlock)) return;
    std::string body(shownName);
    body += " was blocked by Stillmoor Blocker because \"";
    body += reason;
    body += kind;
    body += blockName;
    body += "\" block.";
    engine::postNotification(context.notifications, {std::string(kBlockedTitle), body});
}

class AppBlockingPass {
public:
    AppBlockingPass(const GuardContext& context, const agent::EngineOutputs& outputs, PassFlags flags)
        : context_(context), workspace_(context.workspace), outputs_(outputs), flags_(flags) {}

    void run() {
        const auto applications = workspace_.runningApplications();
        front_ = workspace_.frontmostApplication();
        frontKnown_ = !flags_.minimize || workspace_.knowsFrontmostApplication();
        now_ = context_.clock.now();
        // A pause lets every program be used, in view or not.
        if (flags_.paused) {
            context_.hideChecks.clear();
        } else {
            hidesDue_ = context_.hideChecks.takeDue(now_);
        }
        if (front_ && front_->bundleIdentifier == kFinderIdentifier && !flags_.paused) finderInFront();
        for (auto application = applications.rbegin(); application != applications.rend(); ++application) {
            check(*application);
        }
    }

private:
    void finderInFront() {
        if (flags_.quickLookGuard) killQuickLookProcesses(context_.processes, context_.session, context_.console);
        if (outputs_.blockedFolders.empty()) return;
        for (const auto& window : finderWindowFolders(context_.paths, context_.fileSystem)) {
            for (const auto& element : outputs_.blockedFolders) {
                auto form = entryForm(element.entry);
                // An empty entry would stand for every folder.
                if (form.empty() || !window.starts_with("file://" + form + "/")) continue;
                if (auto asked = workspace_.terminate(front_->pid); !asked) unreached("ending", *front_, asked);
                stats::recordBlockedApp(context_.statistics, kFinderIdentifier);
                if (!front_->name.empty()) announce(context_, front_->name, form, kFolderKind, element.block);
            }
        }
    }

    void check(const RunningApplication& application) {
        const bool hasIdentifier = !application.bundleIdentifier.empty();
        const auto key = hasIdentifier ? shared::lowerCased(application.bundleIdentifier) : std::string();
        if (hasIdentifier && flags_.activityMonitorGuard && key == kActivityMonitorIdentifier) {
            end(application);
            engine::postNotification(context_.notifications,
                                     {std::string(kActivityMonitorTitle), std::string(kActivityMonitorBody)});
        }
        if (flags_.paused) return;
        if (hasIdentifier) checkApplications(application, key);
        checkFiles(application);
        checkFolders(application);
    }

    void checkApplications(const RunningApplication& application, const std::string& key) {
        for (const auto& element : outputs_.blockedApps) {
            auto entry = readAppEntry(element.entry);
            if (!entry || entry->key != key) continue;
            const bool isFinder = key == kFinderIdentifier;
            if (!isFinder && (!flags_.minimize || !frontKnown_ || stayedInView(application))) {
                end(application);
            } else if (front_ && shared::lowerCased(front_->bundleIdentifier) == key) {
                if (context_.notOnActiveSpace && !isFinder) {
                    end(application);
                } else if (isFinder) {
                    if (auto hidden = workspace_.hide(application.pid); !hidden)
                        unreached("hiding", application, hidden);
                } else {
                    hideOrEnd(application);
                }
            } else {
                continue;
            }
            stats::recordBlockedApp(context_.statistics, key);
            const auto& shown = application.name.empty() ? entry->fallbackName : application.name;
            announce(context_, shown, shown, kAppKind, element.block);
        }
    }

    void checkFiles(const RunningApplication& application) {
        if (application.executablePath.empty()) return;
        const auto programName = "/" + shared::lowerCased(fs::path(application.executablePath).filename().string());
        for (const auto& element : outputs_.blockedFiles) {
            auto form = entryForm(element.entry);
            // An empty entry would match every program.
            if (form.empty() || !programName.ends_with("/" + form)) continue;
            if (!endOrHide(application)) continue;
            stats::recordBlockedApp(context_.statistics, form);
            announce(context_, form, form, kFileKind, element.block);
        }
    }

    void checkFolders(const RunningApplication& application) {
        if (application.executablePath.empty()) return;
        const auto location = shared::lowerCased(context_.paths.systemPath(application.executablePath));
        for (const auto& element : outputs_.blockedFolders) {
            auto form = entryForm(element.entry);
            // An empty entry would stand for every folder.
            if (form.empty() || !location.starts_with(form + "/")) continue;
            if (!endOrHide(application)) continue;
            if (application.name.empty()) continue;
            stats::recordBlockedApp(context_.statistics, application.bundleIdentifier.empty()
                                                             ? application.name
                                                             : application.bundleIdentifier);
            announce(context_, application.name, form, kFolderKind, element.block);
        }
    }

    // A matched program or folder: ended in exit mode, hidden in minimize mode while it is the
    // front-most program. False when nothing was done.
    bool endOrHide(const RunningApplication& application) {
        if (!flags_.minimize || !frontKnown_ || stayedInView(application)) {
            end(application);
            return true;
        }
        if (!front_ || front_->executablePath.empty() || front_->executablePath != application.executablePath) {
            return false;
        }
        hideOrEnd(application);
        return true;
    }

    // A match in front in minimize mode. Where it cannot be hidden it would stay in use, so it is
    // ended. Only the process in front is held to that: another process of the same application
    // may well have no window of its own, and its application is hidden or ended through the one
    // in front.
    void hideOrEnd(const RunningApplication& application) {
        // Counted before the request, which the window manager may carry out at once.
        const auto timesHidden = workspace_.timesHidden(application.pid);
        if (workspace_.hide(application.pid)) {
            context_.hideChecks.asked(application.pid, application.executablePath, now_.plusSeconds(kSecondsToHide),
                                      timesHidden);
        } else if (application.pid == front_->pid) {
            end(application);
        }
    }

    void end(const RunningApplication& application) {
        platform::endApplication(workspace_, application, context_.console);
    }

    void unreached(std::string_view doing, const RunningApplication& application, const platform::Status& outcome) {
        platform::printRequestFailure(context_.console, doing, application.name, application.pid, outcome);
    }

    // Whether the process was asked to hide a while ago and has never been out of view since: then
    // it stays in use, in front or not, and is ended as in exit mode. One seen hidden and brought
    // back since is the person's doing, and is hidden again whenever it is in front.
    bool stayedInView(const RunningApplication& application) {
        auto due = hidesDue_.find({application.pid, application.executablePath});
        if (due == hidesDue_.end()) return false;
        auto known = stayedInView_.find(application.pid);
        if (known == stayedInView_.end()) {
            const bool stayed =
                workspace_.timesHidden(application.pid) == due->second && !workspace_.isHidden(application.pid);
            known = stayedInView_.emplace(application.pid, stayed).first;
        }
        return known->second;
    }

    const GuardContext& context_;
    platform::Workspace& workspace_;
    const agent::EngineOutputs& outputs_;
    const PassFlags flags_;
    std::optional<RunningApplication> front_;
    // Whether "no front-most application" can be believed; where it cannot, minimize mode ends
    // matches as exit mode does.
    bool frontKnown_ = true;
    Date now_;
    // The hides whose time is up, with the times each program had been seen hidden when asked, and
    // what the workspace said of each since.
    std::map<agent::HideChecks::Program, std::uint64_t> hidesDue_;
    std::map<int, bool> stayedInView_;
};

}  // namespace

void enforceAppBlocks(const GuardContext& context) {
    const auto outputs = context.outputs.current();
    const auto flags = passFlags(context.currentSettings.copy(), *outputs);
    if (outputs->blockedApps.empty() && outputs->blockedFiles.empty() && outputs->blockedFolders.empty() &&
        !flags.activityMonitorGuard && !flags.quickLookGuard) {
        context.hideChecks.clear();
        return;
    }
    AppBlockingPass(context, *outputs, flags).run();
}

void handleAppActivation(const GuardContext& context, const platform::SystemEventInfo& event) {
    const auto outputs = context.outputs.current();
    if (!outputs->anyBlockEnabled) return;
    const auto settings = context.currentSettings.copy();
    if (!settings) return;
    if (!event.application || event.application->bundleIdentifier.empty()) return;
    if (shared::lowerCased(event.application->bundleIdentifier) != kFinderIdentifier) {
        enforceAppBlocks(context);
        return;
    }
    if (shared::isExactlyTrue(settings->settings.blockTaskManagerChrome) && outputs->blockingNow) {
        killQuickLookProcesses(context.processes, context.session, context.console);
    }
}

std::vector<std::string> finderWindowFolders(const platform::Paths& paths, const platform::FileSystem& fileSystem) {
    const auto file =
        paths.home() / "Library" / "Saved Application State" / "com.apple.finder.savedState" / "windows.plist";
    auto bytes = fileSystem.read(file, platform::read_limits::kPropertyList);
    if (!bytes) return {};
    auto windows = platform::parsePropertyList(*bytes);
    if (!windows || !windows->is_array()) return {};
    std::vector<std::string> folders;
    for (const auto& window : *windows) {
        if (!window.is_object()) return {};
        auto url = window.find("NSRepresentedURL");
        if (url == window.end() || !url->is_string()) continue;
        if (auto decoded = shared::percentDecoded(url->get<std::string>()))
            folders.push_back(shared::lowerCased(*decoded));
    }
    return folders;
}

}  // namespace stillmoor::enforcement
