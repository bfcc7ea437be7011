// Built once per case by Build.ADroppedResultBreaksTheBuild: each DROPPED_ case leaves one result
// unread, which must stop the build; DROPPED_none reads them all and must build.

#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"
#include "shared/result.h"

namespace stillmoor {

shared::Status step();

void caller(platform::FileSystem& files, platform::UserDefaults& defaults, platform::Workspace& workspace,
            platform::Processes& processes) {
#if defined(DROPPED_status)
    step();
#elif defined(DROPPED_removal)
    files.remove("/tmp/marker");
#elif defined(DROPPED_defaults)
    defaults.set("zoom", 1.5);
#elif defined(DROPPED_termination)
    workspace.terminate(42);
#elif defined(DROPPED_signal)
    processes.signal(42, platform::kTerminateSignal);
#else
    if (!step()) return;
    if (!files.remove("/tmp/marker")) return;
    // The explicit way to let a result go.
    (void)defaults.set("zoom", 1.5);
    if (!workspace.terminate(42)) return;
    if (!processes.signal(42, platform::kTerminateSignal)) return;
#endif
}

}  // namespace stillmoor
