/*
 * Starts the agent through launchctl when the launch-agent file exists under the resolved paths,
 * spawning it with the bootstrap arguments for the user's GUI domain; when the file is missing, a
 * modal reinstall alert is shown instead.
 */
#include "app/shell/bootstrapper.h"

#include "shared/product.h"

namespace stillmoor::shell {

platform::Alert reinstallAlert() {
    return {"The app needs to be reinstalled.",
            "A critical file required for the app to work correctly is missing.\n\n"
            "Please download the latest installer from stillmoorhq.com and run it to fix this issue. "
            "Your settings will remain unchanged.",
            {"OK"}};
}

std::vector<std::string> launchAgentBootstrapArguments(const platform::Paths& paths, unsigned userId) {
    // A user id of 501 gives "bootstrap", "gui/501" and the resolved launch-agent path.
    return {"bootstrap", "gui/" + std::to_string(userId), paths.resolve(shared::kLaunchAgentPlist).string()};
}

void runBootstrapper(const BootstrapContext& context) {
    if (!context.fileSystem.exists(context.paths.resolve(shared::kLaunchAgentPlist))) {
        // Nothing is spawned on this path.
        context.alerts.runModal(reinstallAlert());
        return;
    }
    // launchd reports an agent that is already loaded as an error; nothing here needs its answer.
    if (auto started =
            context.processes.spawn(kLaunchctl, launchAgentBootstrapArguments(context.paths, context.userId));
        !started) {
        // Only a failure to spawn is reported; launchctl's own result is not read.
        context.console << "Error starting the agent: " << started.reason() << std::endl;
    }
}

}  // namespace stillmoor::shell
