#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/date.h"
#include "platform/mutex.h"

namespace stillmoor::agent {

// The programs minimize mode asked to have hidden, each with the moment by which it should be out
// of view: the request is the window manager's to carry out, and one that leaves it undone must
// not keep a blocked program in use. Any thread.
class HideChecks {
public:
    // Remembers the request to hide process `pid` of `executablePath`. One that waits already
    // keeps its moment: asking again never puts a check off.
    void asked(int pid, const std::string& executablePath, Date due) {
        platform::MutexLock lock(mutex_);
        auto [check, added] = checks_.try_emplace(pid, Check{executablePath, due});
        if (!added && check->second.executablePath != executablePath) check->second = Check{executablePath, due};
    }

    // Takes out the checks due by `now`: the processes, as (pid, executable path).
    std::set<std::pair<int, std::string>> takeDue(Date now) {
        platform::MutexLock lock(mutex_);
        std::set<std::pair<int, std::string>> due;
        for (auto check = checks_.begin(); check != checks_.end();) {
            if (check->second.due > now) {
                ++check;
                continue;
            }
            due.emplace(check->first, check->second.executablePath);
            check = checks_.erase(check);
        }
        return due;
    }

    // Nothing is blocked any more: no check stands.
    void clear() {
        platform::MutexLock lock(mutex_);
        checks_.clear();
    }

private:
    struct Check {
        std::string executablePath;
        Date due;
    };
    platform::Mutex mutex_;
    std::map<int, Check> checks_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::agent
