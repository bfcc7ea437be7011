#include "platform/processes.h"

namespace stillmoor::platform {

bool isStandInProgram(std::string_view program) {
    return program == "/bin/launchctl" || program == "/usr/bin/osascript";
}

bool mayBeSignalled(int pid, int selfPid) {
    return pid > 1 && pid != selfPid;
}

}  // namespace stillmoor::platform
