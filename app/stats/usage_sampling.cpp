#include "app/stats/usage_sampling.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/lower_case.h"
#include "shared/text_switches.h"

namespace stillmoor::stats {
namespace {

using agent::ListedEntry;
using platform::RunningApplication;

// System applications whose time in front is no use of the computer worth counting.
constexpr std::array<std::string_view, 3> kUncountedIdentifiers = {"com.apple.finder", "com.apple.screensaver.engine",
                                                                   "com.apple.loginwindow"};

// The executable as the system names it: its path below the root with a leading "/", lower-cased.
std::optional<std::string> executablePathKey(const RunningApplication& application, const platform::Paths& paths) {
    if (application.executablePath.empty()) return std::nullopt;
    auto key = shared::lowerCased(paths.systemPath(application.executablePath));
    if (key.empty()) return std::nullopt;
    return key;
}

// The bundle identifier of a strict applications entry "<file name>:<identifier>", lower-cased:
// the text between its first and second ":". None without a ":".
std::optional<std::string> entryIdentifier(std::string_view entry) {
    const auto first = entry.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const auto rest = entry.substr(first + 1);
    return shared::lowerCased(rest.substr(0, rest.find(':')));
}

class Sampler {
public:
    explicit Sampler(const SamplingContext& context)
        : context_(context), accumulators_(context.usageAccumulators), outputs_(context.outputs.current()) {}

    // The front-most sample; the process counted, or none.
    std::optional<int> sampleFrontmost(bool userPresent) {
        const auto front = context_.workspace.frontmostApplication();
        if (!front || !userPresent) return std::nullopt;
        accumulators_.addBlockedTime(blockedTimeCategory(*outputs_), kSampleSeconds);
        const auto identifier = shared::lowerCased(front->bundleIdentifier);
        if (identifier.empty()) {
            if (auto key = executablePathKey(*front, context_.paths)) accumulators_.addAppUsage(*key, kSampleSeconds);
        } else if (std::ranges::find(kUncountedIdentifiers, identifier) == kUncountedIdentifiers.end()) {
            accumulators_.addAppUsage(identifier, kSampleSeconds);
        }
        return front->pid;
    }

    void strictPass(std::optional<int> frontPid) {
        if (outputs_->strictStatsApps.empty() && outputs_->strictStatsFiles.empty() &&
            outputs_->strictStatsFolders.empty()) {
            return;
        }
        for (const auto& application : context_.workspace.runningApplications()) {
            if (frontPid && application.pid == *frontPid) continue;
            countListedApplication(application);
            if (auto key = executablePathKey(application, context_.paths)) countListedExecutable(*key);
        }
    }

private:
    // Applications without an identifier are left to the file and folder entries, the only ones
    // that can name them.
    void countListedApplication(const RunningApplication& application) {
        const auto identifier = shared::lowerCased(application.bundleIdentifier);
        if (identifier.empty()) return;
        for (const auto& element : outputs_->strictStatsApps) {
            if (entryIdentifier(element.entry) != identifier) continue;
            accumulators_.addStrictAppUsage(identifier, kSampleSeconds);
        }
    }

    // Under the same key as its ordinary use, which is what the usage queries look for.
    void countListedExecutable(const std::string& key) {
        for (const auto& element : outputs_->strictStatsFiles) {
            const auto name = shared::lowerCased(element.entry);
            if (!name.empty() && key.ends_with("/" + name)) accumulators_.addStrictAppUsage(key, kSampleSeconds);
        }
        for (const auto& element : outputs_->strictStatsFolders) {
            const auto folder = shared::lowerCased(element.entry);
            if (!folder.empty() && key.starts_with(folder + "/")) accumulators_.addStrictAppUsage(key, kSampleSeconds);
        }
    }

    const SamplingContext& context_;
    agent::UsageAccumulators& accumulators_;
    const std::shared_ptr<const agent::EngineOutputs> outputs_;
};

}  // namespace

double blockedTimeCategory(const agent::EngineOutputs& outputs) {
    if (!outputs.blockingNow) return kNotBlocked;
    return outputs.blockedTimeWithBreaks ? kBlockedWithBreaks : kBlockedWithoutBreaks;
}

std::optional<double> systemIdleSeconds(const platform::Session& session) {
    const double seconds = session.idleSeconds();
    if (std::isnan(seconds)) return std::nullopt;
    return seconds;
}

void sampleIdleTime(const SamplingContext& context) {
    if (auto idle = systemIdleSeconds(context.session)) context.userActive = *idle < kIdleThresholdSeconds;
}

void trackFrontmostAppUsage(const SamplingContext& context) {
    const auto settings = context.currentSettings.copy();
    if (!settings || !shared::isExactlyTrue(settings->settings.statsEnabled) || context.session.screenLocked()) return;
    const bool userPresent =
        context.userActive || shared::isExactlyTrue(settings->settings.statsStrict) || context.notOnActiveSpace;
    Sampler sampler(context);
    sampler.strictPass(sampler.sampleFrontmost(userPresent));
}

}  // namespace stillmoor::stats
