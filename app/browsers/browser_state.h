#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mutex.h"

namespace stillmoor::shared {
struct PrivateModePolicy;
}

namespace stillmoor::browsers {

// What an extension check found wrong in one browser: the reason the browser family's help page
// takes ("?reason=enable", ...), then the profile concerned.
using ExtensionProblem = std::vector<std::string>;

// What the extension checks learn and keep. The browser list (main thread) and the extension
// watchdog (5-second queue) both run the checks; see BrowserState for the locking rule.
struct BrowserStateData {
    explicit BrowserStateData(const std::atomic<std::int64_t>& safariExtensionEnabled)
        : safariExtensionEnabled(safariExtensionEnabled) {}

    // Guarded by BrowserState's mutex.

    // By browser key: the browser's last check found the extension usable. A missing key is false.
    std::map<std::string, bool, std::less<>> extensionOkFlags;
    // By browser key: the problem the browser's last failing check found.
    std::map<std::string, ExtensionProblem, std::less<>> extensionProblems;
    // By preference domain of a "UserDataDir" policy: the expanded folder the policy names, or
    // kNoUserDataDirPolicy. Filled by the first check that needs it, then kept for the process.
    std::map<std::string, std::string, std::less<>> userDataDirCaches;
    // The code of the last Safari check; 1 means usable.
    std::int64_t safariExtensionStatus = 0;
    // By browser key (Safari's too): seconds counted against the grace period since the watchdog
    // first found the browser's extension unusable. A missing key is 0.
    std::map<std::string, std::int64_t, std::less<>> extensionGraceCounters;
    // Browser keys the watchdog has warned about with no thank-you, close or reset since.
    std::set<std::string, std::less<>> extensionWarningsShown;
    // The private-mode policies found at start-up to switch their browsers' private windows off;
    // never cleared.
    std::set<const shared::PrivateModePolicy*> privateModeDisabled;

    // What Safari last reported of the extension (1 enabled, 0 not or failed); consulted for
    // Safari 16 and earlier. The atomic stands beside this data in BrowserState, as Safari Services
    // answers on a thread of its own, without the mutex; the checks read it here.
    const std::atomic<std::int64_t>& safariExtensionEnabled;

    bool okFlag(std::string_view browserKey) const {
        auto found = extensionOkFlags.find(browserKey);
        return found != extensionOkFlags.end() && found->second;
    }
};

inline constexpr std::string_view kNoUserDataDirPolicy = "#";

// The browser state of the agent, one per process. Every check runs with the lock held from its
// first write to its last, and a caller that runs several checks as one (the browser list) holds it
// around all of them, so the two callers never interleave their writes.
class BrowserState {
public:
    // Runs `work` with the lock held and returns what it returns.
    template <class Work>
    decltype(auto) withLock(Work&& work) {
        platform::MutexLock lock(mutex_);
        return std::forward<Work>(work)(data_);
    }

    // Safari Services' answer, from any thread: an atomic, read and written without the lock.
    void setSafariExtensionEnabled(std::int64_t value) { safariExtensionEnabled_.store(value); }
    std::int64_t safariExtensionEnabled() const { return safariExtensionEnabled_.load(); }

private:
    std::atomic<std::int64_t> safariExtensionEnabled_{1};
    platform::Mutex mutex_;
    BrowserStateData data_ GUARDED_BY(mutex_){safariExtensionEnabled_};
};

}  // namespace stillmoor::browsers
