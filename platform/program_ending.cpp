/*
 * Ends a program by asking it to quit and then forcing it straight away, through the workspace for
 * applications and through signals for other processes. Both paths end in one check that prints a
 * failure line only when neither request went through.
 */
#include "platform/program_ending.h"

namespace stillmoor::platform {
namespace {

void printUnlessEnded(const Status& asked, const Status& forced, std::string_view name, int pid,
                      std::ostream& console) {
    if (asked || forced) return;
    // The forced request's reason is printed, since it was tried last.
    printRequestFailure(console, "ending", name, pid, forced);
}

}  // namespace

void endApplication(Workspace& workspace, const RunningApplication& application, std::ostream& console) {
    const auto asked = workspace.terminate(application.pid);
    const auto forced = workspace.forceTerminate(application.pid);
    printUnlessEnded(asked, forced, application.name, application.pid, console);
}

void endProcess(Processes& processes, int pid, std::string_view name, std::ostream& console) {
    // SIGTERM goes first, and SIGKILL follows at once without waiting.
    const auto asked = processes.signal(pid, kTerminateSignal);
    const auto forced = processes.signal(pid, kKillSignal);
    printUnlessEnded(asked, forced, name, pid, console);
}

void printRequestFailure(std::ostream& console, std::string_view doing, std::string_view name, int pid,
                         const Status& outcome) {
    console << "Error " << doing << ' ' << name << " (pid " << pid << "): " << outcome.reason() << std::endl;
}

}  // namespace stillmoor::platform
