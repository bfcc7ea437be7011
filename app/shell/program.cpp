#include "app/shell/program.h"

#include <iostream>

#include "app/shell/shell_state.h"
#include "app/shell/application.h"
#include "app/shell/bootstrapper.h"
#include "app/shell/command_relay.h"
#include "app/shell/roles.h"
#include "platform/desktop_services.h"
#include "platform/termination.h"

namespace stillmoor::shell {
namespace {

int runAgent() {
    // Lines reach a log or a pipe as they are written.
    std::cout << std::unitbuf;
    auto dispatch = platform::makeRealDispatch();
    // Set up before anything else, so that a request to end during start-up is not lost: it ends the
    // main loop as soon as that starts.
    auto termination = platform::watchTerminationRequests([&dispatch] { dispatch->stopMainLoop(); });

    auto paths = platform::Paths::fromEnvironment();
    auto& processes = platform::realProcesses();
    // Events of the desktop reach the agent on its main queue, as the system delivers its own.
    auto desktop = platform::startDesktopServices(platform::DesktopEnvironment::fromEnvironment(), paths, processes,
                                                  platform::systemClock(), dispatch->mainQueue());
    std::cout << desktop->description() << std::endl;
    auto standardDefaults = platform::openUserDefaults(paths, platform::kStandardSuite);
    auto sharedDefaults = platform::openUserDefaults(paths, platform::kAppGroupSuite);
    if (!standardDefaults || !sharedDefaults) {
        std::cout << "Error opening the user defaults in " << paths.home().string() << std::endl;
        return 1;
    }

    ShellState state({platform::systemClock(), paths, platform::realFileSystem(), desktop->session(),
                      desktop->workspace(), processes, desktop->notifier(), platform::consoleAlerts(), *dispatch,
                      *standardDefaults, *sharedDefaults, platform::consoleSafariServices(),
                      platform::standInWindowList(), std::cout},
                     {platform::consoleStatusMenu(), platform::consoleAppPresence(), platform::realHttpClient(),
                      platform::updateSiteAddress()});
    {
        Application application(state);
        application.startUp();
        std::cout << "Stillmoor Blocker agent running" << std::endl;
        dispatch->runMainLoop();
    }
    std::cout << "Stillmoor Blocker agent ended" << std::endl;
    return 0;
}

int runClient(const std::vector<std::string>& arguments) {
    auto paths = platform::Paths::fromEnvironment();
    auto standardDefaults = platform::openUserDefaults(paths, platform::kStandardSuite);
    if (!standardDefaults) {
        // Without the store no agent can be reached.
        std::cout << kNotRespondingLine << std::endl;
        return 0;
    }
    auto dispatch = platform::makeRealDispatch();
    runClientExchange({*standardDefaults, *dispatch, platform::systemClock(), std::cout}, arguments);
    return 0;
}

int bootstrap() {
    auto paths = platform::Paths::fromEnvironment();
    runBootstrapper({paths, platform::realFileSystem(), platform::realProcesses(), platform::consoleAlerts(),
                     platform::currentUserId()});
    return 0;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments) {
    switch (roleOf(arguments)) {
        case Role::agent:
            return runAgent();
        case Role::client:
            return runClient(arguments);
        case Role::bootstrapper:
            return bootstrap();
    }
    return 0;
}

}  // namespace stillmoor::shell
