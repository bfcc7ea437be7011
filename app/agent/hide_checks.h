#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/date.h"
#include "platform/mutex.h"

namespace stillmoor::agent {

// The programs minimize mode asked to have hidden, each with the moment by which it should be out
// of view: the request is the window manager's to carry out, and one that leaves it undone must
// not keep a blocked program in use. A request was carried out when the program was seen out of
// view since, be it back in view by that moment: the person brought it back, and it is hidden
// again whenever it is in front. Any thread.
class HideChecks {
public:
    // A program, as (pid, executable path).
    using Program = std::pair<int, std::string>;

    // Remembers the request to hide process `pid` of `executablePath`, made when the workspace had
    // seen it hidden `timesHidden` times. One that waits already keeps its moment and its count:
    // asking again never puts a check off.
    void asked(int pid, const std::string& executablePath, Date due, std::uint64_t timesHidden) {
        platform::MutexLock lock(mutex_);
        auto [check, added] = checks_.try_emplace(pid, Check{executablePath, due, timesHidden});
        if (!added && check->second.executablePath != executablePath)
            check->second = Check{executablePath, due, timesHidden};
    }

    // Takes out the checks due by `now`: each program with the times it had been seen hidden when
    // it was asked.
    std::map<Program, std::uint64_t> takeDue(Date now) {
        platform::MutexLock lock(mutex_);
        std::map<Program, std::uint64_t> due;
        for (auto check = checks_.begin(); check != checks_.end();) {
            if (check->second.due > now) {
                ++check;
                continue;
            }
            due.emplace(Program{check->first, check->second.executablePath}, check->second.timesHidden);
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
        std::uint64_t timesHidden = 0;
    };
    platform::Mutex mutex_;
    std::map<int, Check> checks_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::agent
