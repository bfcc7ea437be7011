/*
 * Test fixture for enforceBrowserExtensions. It runs the extension watchdog against a FakeAgent
 * that has loaded settings, engine flags published by the test and one BrowserState that carries
 * over between passes. Each tick moves the fake clock on by five seconds and then runs one
 * enforcement pass. notices() and closes() each keep a cursor, so every call returns only what was
 * posted or requested since the previous call. closed() builds the expected list to compare with
 * closes().
 */
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/browsers/agent_browsers.h"
#include "app/browsers/browser_state.h"
#include "tests/support/fake_agent.h"
#include "tests/support/property_list_files.h"

namespace stillmoor::browsers {

using platform::FakeWorkspace;
using Posted = platform::FakeNotifier::Posted;

}  // namespace stillmoor::browsers

namespace stillmoor::platform {
// gtest finds PrintTo by argument-dependent lookup, so these overloads must sit in the namespace
// of the fake types. Failing assertions then print a notice as a title and body pair rather than
// as raw bytes.
inline void PrintTo(const FakeNotifier::Posted& posted, std::ostream* out) {
    *out << "{\"" << posted.title << "\", \"" << posted.body << "\"}";
}
inline void PrintTo(const FakeWorkspace::Request& request, std::ostream* out) {
    *out << "{action " << static_cast<int>(request.action) << ", pid " << request.pid << "}";
}
}  // namespace stillmoor::platform

namespace stillmoor::browsers {

// An application of the running list.
inline platform::RunningApplication application(int pid, std::string bundleIdentifier, bool finishedLaunching = true) {
    platform::RunningApplication running;
    running.pid = pid;
    running.bundleIdentifier = std::move(bundleIdentifier);
    running.finishedLaunching = finishedLaunching;
    return running;
}

// The agent on fakes with its settings loaded, the engine's flags set by the test and the browser
// state the watchdog keeps; each tick moves the fixed clock on by five seconds.
class WatchdogTest : public ::testing::Test {
protected:
    // umask is process-wide, so it is set to 022 to give predictable permission bits to any files
    // written during the test. The previous mask is kept and restored by the destructor.
    WatchdogTest() : oldUmask_(::umask(022)) {
        agent.session.setLoginName("tester");
        settings.settings.extensionGracePeriod = "60";
        agent.setSettings(settings);
        // All three engine flags start on, so tests begin with blocking active and switch off only
        // the flags they need.
        engineFlags(true, true, true);
    }
    ~WatchdogTest() override { ::umask(oldUmask_); }

    void engineFlags(bool webBlockActive, bool lockedBlockActive, bool lockedWebBlockActive) {
        // Each call publishes a new EngineOutputs, so any output field other than these three
        // flags goes back to its default.
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->webBlockActive = webBlockActive;
        outputs->lockedBlockActive = lockedBlockActive;
        outputs->lockedWebBlockActive = lockedWebBlockActive;
        agent.state->outputs.publish(outputs);
    }
    // The pointer to member lets a test change any string field of SubSettings. Changing the copy
    // alone does nothing, so the whole settings object is applied again, for example
    // setting(&shared::SubSettings::extensionGracePeriod, "0").
    void setting(std::string shared::SubSettings::*member, std::string value) {
        settings.settings.*member = std::move(value);
        agent.setSettings(settings);
    }
    void running(std::vector<platform::RunningApplication> applications) {
        agent.workspace.setRunningApplications(std::move(applications));
    }
    void tick() {
        // The clock moves before enforcement, so each pass sees a time five seconds after the
        // previous pass.
        agent.clock.advance(5.0);
        enforceBrowserExtensions(*agent.state, browsers);
    }
    // What happened since the last call: notices, and the processes asked to end.
    std::vector<Posted> notices() {
        auto all = agent.notifier.posted();
        // Entries before seenNotices_ were returned by an earlier call. For example, with 3 posted
        // and 1 seen, this returns the last 2.
        std::vector<Posted> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenNotices_), all.end());
        seenNotices_ = all.size();
        return fresh;
    }
    std::vector<FakeWorkspace::Request> closes() {
        auto all = agent.workspace.requests();
        std::vector<FakeWorkspace::Request> fresh;
        for (std::size_t i = seenRequests_; i < all.size(); ++i) {
            if (all[i].action == FakeWorkspace::Action::terminate ||
                all[i].action == FakeWorkspace::Action::forceTerminate) {
                fresh.push_back(all[i]);
            }
        }
        seenRequests_ = all.size();
        return fresh;
    }
    // Builds the expected list as a terminate then a forceTerminate for each pid, in the order
    // given. For example, closed({7, 8}) gives four requests.
    static std::vector<FakeWorkspace::Request> closed(std::initializer_list<int> pids) {
        std::vector<FakeWorkspace::Request> requests;
        for (int pid : pids) {
            requests.push_back({FakeWorkspace::Action::terminate, pid, {}, {}});
            requests.push_back({FakeWorkspace::Action::forceTerminate, pid, {}, {}});
        }
        return requests;
    }
    std::int64_t counter(std::string_view key) {
        // The counters are read under the state's lock. A missing key reads as 0, so an absent
        // counter and a zero counter look the same here.
        return browsers.withLock([&](BrowserStateData& data) {
            auto found = data.extensionGraceCounters.find(key);
            return found == data.extensionGraceCounters.end() ? std::int64_t{0} : found->second;
        });
    }

    // A path as the system names it, under the root.
    std::filesystem::path at(std::string_view systemPath) const { return agent.paths.resolve(systemPath); }
    // rest is appended directly to the text, so it must begin with "/".
    std::filesystem::path userSupport(std::string_view rest) const {
        return at("/Users/tester/Library/Application Support" + std::string(rest));
    }

    testing::FakeAgent agent;
    shared::Settings settings;
    BrowserState browsers;

private:
    mode_t oldUmask_;
    // Cursors for notices() and closes(): counts already handed out.
    std::size_t seenNotices_ = 0;
    std::size_t seenRequests_ = 0;
};

}  // namespace stillmoor::browsers
