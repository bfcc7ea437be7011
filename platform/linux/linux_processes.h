#pragma once

#include <iostream>
#include <mutex>
#include <ostream>
#include <vector>

#include "platform/processes.h"

namespace stillmoor::platform {

// Processes read from /proc and started with posix_spawn. Stand-in requests are kept in order
// and each prints one line on `console`.
class LinuxProcesses final : public Processes {
public:
    explicit LinuxProcesses(std::ostream& console = std::cout) : console_(console) {}

    std::vector<ProcessInfo> list() const override;
    int currentPid() const override;
    bool signal(int pid, int signal) override;
    bool spawn(const std::string& program, const std::vector<std::string>& arguments) override;

    std::vector<StandInRequest> standInRequests() const;

protected:
    std::optional<RunResult> runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string_view standardInput) override;

private:
    void recordStandIn(const std::string& program, const std::vector<std::string>& arguments);

    std::ostream& console_;
    mutable std::mutex mutex_;
    std::vector<StandInRequest> standInRequests_;
};

}  // namespace stillmoor::platform
