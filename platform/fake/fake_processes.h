#pragma once

#include <map>
#include <set>
#include <utility>

#include "platform/mutex.h"
#include "platform/processes.h"

namespace stillmoor::platform {

// A scripted process table. Signals that pass the guards, spawns and runs are recorded in order;
// nothing is started and the table does not change by itself.
class FakeProcesses final : public Processes {
public:
    struct SentSignal {
        int pid = 0;
        int signal = 0;
        bool operator==(const SentSignal&) const = default;
    };
    struct Start {
        std::string program;
        std::vector<std::string> arguments;
        std::string standardInput;  // runs only
        bool operator==(const Start&) const = default;
    };

    void setProcesses(std::vector<ProcessInfo> processes);

    // What `run` answers for the program; a script for the exact arguments wins over one for the
    // program alone. Unscripted runs exit with 0 and print nothing. Absent: cannot be started.
    void scriptRun(const std::string& program, std::optional<RunResult> result);
    void scriptRun(const std::string& program, const std::vector<std::string>& arguments,
                   std::optional<RunResult> result);
    // Spawns of this program fail (they are still recorded).
    void failSpawn(const std::string& program);
    // Every program started so far has ended.
    void endSpawnedPrograms();

    std::vector<SentSignal> signals() const;
    std::vector<Start> spawns() const;
    std::vector<Start> runs() const;

    std::vector<ProcessInfo> list() const override;
    int currentPid() const override;
    Status signal(int pid, int signal) override;
    Status spawn(const std::string& program, const std::vector<std::string>& arguments) override;
    // Successful spawns count as running until endSpawnedPrograms.
    std::size_t runningSpawns() const override;

protected:
    std::optional<RunResult> runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string_view standardInput) override;

private:
    mutable Mutex mutex_;
    std::vector<ProcessInfo> processes_ GUARDED_BY(mutex_);
    int currentPid_ GUARDED_BY(mutex_) = 4242;
    std::map<std::string, std::optional<RunResult>> programScripts_ GUARDED_BY(mutex_);
    std::map<std::pair<std::string, std::vector<std::string>>, std::optional<RunResult>> exactScripts_
        GUARDED_BY(mutex_);
    std::set<std::string> failingSpawns_ GUARDED_BY(mutex_);
    std::vector<SentSignal> signals_ GUARDED_BY(mutex_);
    std::vector<Start> spawns_ GUARDED_BY(mutex_);
    std::size_t runningSpawns_ GUARDED_BY(mutex_) = 0;
    std::vector<Start> runs_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
