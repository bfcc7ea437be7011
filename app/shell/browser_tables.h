#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stillmoor::shell {

// By browser key, what the last extension check found wrong: the reason the browser family's help
// page takes and the folder name of the profile concerned. Checks run on the main thread and on
// the 5-second queue, so every access takes the lock.
class ExtensionProblems {
public:
    using Problem = std::vector<std::string>;

    void set(const std::string& browserKey, Problem problem) {
        std::lock_guard lock(mutex_);
        problems_[browserKey] = std::move(problem);
    }
    std::optional<Problem> find(const std::string& browserKey) const {
        std::lock_guard lock(mutex_);
        auto it = problems_.find(browserKey);
        if (it == problems_.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, Problem> copy() const {
        std::lock_guard lock(mutex_);
        return problems_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        problems_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Problem> problems_;
};

// A browser the extensions do not support: its bundle identifier in lower case and its name.
struct UnsupportedBrowser {
    std::string_view bundleIdentifier;
    std::string_view displayName;
};

// The browsers closed while a locked website block runs and the user blocks unsupported ones, in
// their stored order.
const std::vector<UnsupportedBrowser>& unsupportedBrowsers();

// The display name for `bundleIdentifier` (compared exactly: callers lower-case it first).
std::optional<std::string_view> unsupportedBrowserName(std::string_view bundleIdentifier);

}  // namespace stillmoor::shell
