#pragma once

#include <atomic>
#include <iostream>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/linux/process_table.h"
#include "platform/mutex.h"
#include "platform/processes.h"

namespace stillmoor::platform {

// Processes read from /proc and started with posix_spawn. Stand-in requests are kept in order
// and each prints one line on `console`.
class LinuxProcesses final : public Processes {
public:
    explicit LinuxProcesses(std::ostream& console = std::cout) : console_(console) {}

    std::vector<ProcessInfo> list() const override;
    int currentPid() const override;
    Status signal(int pid, int signal) override;
    Status spawn(const std::string& program, const std::vector<std::string>& arguments) override;
    std::size_t runningSpawns() const override { return runningSpawns_->load(); }

    std::vector<StandInRequest> standInRequests() const;

protected:
    std::optional<RunResult> runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string_view standardInput) override;

private:
    void recordStandIn(const std::string& program, const std::vector<std::string>& arguments);

    ProcessTable table_;
    std::ostream& console_;
    mutable Mutex mutex_;
    std::vector<StandInRequest> standInRequests_ GUARDED_BY(mutex_);
    // Counted up by spawn and down by the thread that reaps each child, which holds it too, as it
    // may outlive this object at the end of the program.
    std::shared_ptr<std::atomic<std::size_t>> runningSpawns_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace stillmoor::platform
