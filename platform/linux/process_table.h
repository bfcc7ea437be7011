#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/descriptor.h"
#include "platform/mutex.h"
#include "platform/processes.h"

namespace stillmoor::platform {

// The processes of a proc folder ("/proc", or a folder laid out as it is), read again at each look
// only for what can have changed since the last one. A process's effective user, command line and
// working folder are read when it is first seen and again after an exec, which its start time, name,
// memory layout or executable tell; otherwise the look reads its "stat" and its "exe" link alone.
// A process that rewrites its command line or changes its folder later is taken as it was when so
// read: the folder a program's first argument is relative to is the one it started in. Every file
// is read with the cap of its kind, and what is kept is only of the processes listed at the last
// look. The "stat" of a process is read through a descriptor kept open for it, within a budget of
// descriptors; such a descriptor is of the process it was opened for alone. Looks from several
// threads take turns.
class ProcessTable {
public:
    // Keeping at most half of the descriptors the process may open, or `descriptors`.
    explicit ProcessTable(std::filesystem::path folder = "/proc");
    ProcessTable(std::filesystem::path folder, std::size_t descriptors);

    // Live processes (zombies left out), sorted by pid.
    std::vector<ProcessInfo> list() const;

private:
    // What a process was read as, and what tells whether it is still that one.
    struct Known {
        std::string mark;  // its name, start time and memory layout, from "stat"
        ProcessInfo info;  // its executable is compared too
        Descriptor stat;   // open on its "stat", unless beyond the budget
    };

    // The name of the user, from `names` of this look, or as the last look found it, or asked anew.
    const std::string& userNameOf(unsigned uid, std::map<unsigned, std::string>& names) const REQUIRES(mutex_);

    const std::filesystem::path folder_;
    const std::size_t descriptorBudget_;
    mutable Mutex mutex_;
    mutable std::map<int, Known> known_ GUARDED_BY(mutex_);
    mutable std::map<unsigned, std::string> userNames_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
