/*
 * Implements the scripted process table: each call takes the one mutex, records what was asked and
 * answers from what the test scripted. A signal is recorded only after it passes mayBeSignalled. A
 * successful spawn counts as running until endSpawnedPrograms. A run looks first for a script for
 * the exact program and arguments, then for one for the program alone.
 */
#include "platform/fake/fake_processes.h"

namespace stillmoor::platform {

void FakeProcesses::setProcesses(std::vector<ProcessInfo> processes) {
    MutexLock lock(mutex_);
    processes_ = std::move(processes);
}

void FakeProcesses::scriptRun(const std::string& program, std::optional<RunResult> result) {
    MutexLock lock(mutex_);
    // Assigning replaces an earlier script for the same program; a nullopt result is kept as a
    // script too, so later runs of the program return nothing.
    programScripts_[program] = std::move(result);
}

void FakeProcesses::scriptRun(const std::string& program, const std::vector<std::string>& arguments,
                              std::optional<RunResult> result) {
    MutexLock lock(mutex_);
    exactScripts_[{program, arguments}] = std::move(result);
}

void FakeProcesses::failSpawn(const std::string& program) {
    MutexLock lock(mutex_);
    failingSpawns_.insert(program);
}

std::vector<FakeProcesses::SentSignal> FakeProcesses::signals() const {
    MutexLock lock(mutex_);
    return signals_;
}

std::vector<FakeProcesses::Start> FakeProcesses::spawns() const {
    MutexLock lock(mutex_);
    return spawns_;
}

std::vector<FakeProcesses::Start> FakeProcesses::runs() const {
    MutexLock lock(mutex_);
    return runs_;
}

std::vector<ProcessInfo> FakeProcesses::list() const {
    MutexLock lock(mutex_);
    return processes_;
}

int FakeProcesses::currentPid() const {
    MutexLock lock(mutex_);
    return currentPid_;
}

Status FakeProcesses::signal(int pid, int signal) {
    MutexLock lock(mutex_);
    // A refused signal is not recorded, so signals() lists only those that passed the check.
    if (!mayBeSignalled(pid, currentPid_)) return failed("process " + std::to_string(pid) + " is never signalled");
    signals_.push_back({pid, signal});
    return {};
}

Status FakeProcesses::spawn(const std::string& program, const std::vector<std::string>& arguments) {
    MutexLock lock(mutex_);
    // Recorded before the failure check, so a failing spawn still appears in spawns() but does not
    // raise runningSpawns.
    spawns_.push_back({program, arguments, {}});
    if (failingSpawns_.contains(program)) return failed(program + " fails as scripted");
    ++runningSpawns_;
    return {};
}

std::size_t FakeProcesses::runningSpawns() const {
    MutexLock lock(mutex_);
    return runningSpawns_;
}

void FakeProcesses::endSpawnedPrograms() {
    MutexLock lock(mutex_);
    runningSpawns_ = 0;
}

std::optional<RunResult> FakeProcesses::runProgram(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   std::string_view standardInput) {
    MutexLock lock(mutex_);
    runs_.push_back({program, arguments, std::string(standardInput)});
    // Example: with one script for "ls" alone and another for "ls" with {"-a"}, a run of "ls -a"
    // gets the exact script and "ls -l" gets the program one; with neither script, the run gets
    // RunResult{0, {}}.
    if (auto exact = exactScripts_.find({program, arguments}); exact != exactScripts_.end()) return exact->second;
    if (auto any = programScripts_.find(program); any != programScripts_.end()) return any->second;
    return RunResult{0, {}};
}

}  // namespace stillmoor::platform
