#pragma once

#include <ostream>
#include <string_view>

#include "platform/processes.h"
#include "platform/result.h"
#include "platform/workspace.h"

namespace stillmoor::platform {

// Ending a program: it is asked to quit and forced at once, without waiting for it. Either request
// that goes through is enough (the forced one finds nothing left once the first has ended it); when
// neither does, the reason is printed on `console`.

void endApplication(Workspace& workspace, const RunningApplication& application, std::ostream& console);

// The same for a process that is no application, by its signals; `name` says what it is.
void endProcess(Processes& processes, int pid, std::string_view name, std::ostream& console);

// One line on `console` saying why `doing` ("ending", "hiding") the program failed.
void printRequestFailure(std::ostream& console, std::string_view doing, std::string_view name, int pid,
                         const Status& outcome);

}  // namespace stillmoor::platform
