#include "app/shell/program.h"

#include <atomic>
#include <iostream>
#include <optional>

#include "app/shell/application.h"
#include "app/shell/bootstrapper.h"
#include "app/shell/command_relay.h"
#include "app/shell/roles.h"
#include "app/shell/shell_state.h"
#include "platform/desktop_services.h"
#include "platform/exclusive_lock.h"
#include "platform/page_host.h"
#include "platform/standard_descriptors.h"
#include "platform/termination.h"
#include "shared/control_characters.h"

namespace stillmoor::shell {
namespace {

int runAgent() {
    // Lines reach a log or a pipe as they are written.
    std::cout << std::unitbuf;
    auto dispatch = platform::makeRealDispatch();
    // Also stops a usage evaluation under way on a timer's queue, which would hold the end back.
    std::atomic<bool> endRequested{false};
    // Set up before anything else, so that a request to end during start-up is not lost: it ends the
    // main loop as soon as that starts.
    auto termination = platform::watchTerminationRequests([&dispatch, &endRequested] {
        endRequested = true;
        dispatch->stopMainLoop();
    });

    auto paths = platform::Paths::fromEnvironment();
    // One agent per account and root: any argument list that holds "-agent" makes an agent, even
    // one a relay passed on from a browser extension, so a second one ends here.
    const auto lockFile = paths.home() / kAgentLockFile;
    const auto claim = platform::lockExclusively(lockFile);
    if (claim.outcome == platform::LockAttempt::Outcome::heldElsewhere) {
        std::cout << kAgentAlreadyRunningLine << std::endl;
        return 1;
    }
    if (claim.outcome == platform::LockAttempt::Outcome::failed) {
        std::cout << "Error locking " << shared::shownPath(lockFile) << ": "
                  << shared::withControlCharactersEscaped(claim.error) << std::endl;
        return 1;
    }

    auto& processes = platform::realProcesses();
    // Events of the desktop reach the agent on its main queue, as the system delivers its own.
    const auto environment = platform::DesktopEnvironment::fromEnvironment();
    auto desktop =
        platform::startDesktopServices(environment, paths, processes, platform::systemClock(), dispatch->mainQueue());
    std::cout << desktop->description() << std::endl;
    auto standardOpened = platform::tryOpenUserDefaults(paths, platform::kStandardSuite);
    auto sharedOpened = platform::tryOpenUserDefaults(paths, platform::kAppGroupSuite);
    for (const auto* opened : {&standardOpened, &sharedOpened}) {
        if (*opened) continue;
        std::cout << "Error opening the user defaults in " << shared::shownPath(paths.home()) << ": "
                  << shared::withControlCharactersEscaped(opened->reason()) << "." << std::endl;
        return 1;
    }
    auto standardDefaults = std::move(standardOpened).value();
    auto sharedDefaults = std::move(sharedOpened).value();

    ShellState state(agent::PlatformServices{.clock = platform::systemClock(),
                                             .paths = paths,
                                             .fileSystem = platform::realFileSystem(),
                                             .session = desktop->session(),
                                             .workspace = desktop->workspace(),
                                             .processes = processes,
                                             .notifier = desktop->notifier(),
                                             .alerts = desktop->alerts(),
                                             .dispatch = *dispatch,
                                             .standardDefaults = *standardDefaults,
                                             .sharedDefaults = *sharedDefaults,
                                             .safari = platform::consoleSafariServices(),
                                             .windows = platform::standInWindowList(),
                                             .console = std::cout},
                     ShellServices{.statusMenu = desktop->statusMenu(),
                                   .presence = platform::consoleAppPresence(),
                                   .http = platform::realHttpClient(),
                                   .updateSite = platform::updateSiteAddress()});
    state.agent.endRequested = &endRequested;
    // The settings window is a page on the loopback address that the user's browser shows.
    auto pageHost =
        platform::startPageHost({dispatch->mainQueue(), desktop->workspace(), paths, environment.runtimeFolder});
    std::optional<ui::WindowServices> window;
    if (pageHost) {
        window.emplace(ui::WindowServices{pageHost->webView(), pageHost->filePanels(), pageHost->findBar(),
                                          state.shell.presence, platform::realWindowEnvironment()});
    } else {
        std::cout << "The settings window is not available: no loopback port could be opened" << std::endl;
    }
    {
        Application application(state, realAgentSteps(), window);
        application.startUp();
        std::cout << "Stillmoor Blocker agent running" << std::endl;
        dispatch->runMainLoop();
    }
    std::cout << "Stillmoor Blocker agent ended" << std::endl;
    return 0;
}

int runClient(const std::vector<std::string>& arguments) {
    auto paths = platform::Paths::fromEnvironment();
    auto standardDefaults = platform::tryOpenUserDefaults(paths, platform::kStandardSuite);
    if (!standardDefaults) {
        // Without the store no agent can be reached, however well it runs.
        std::cout << notHandedOverLine(HandOverStep::open, standardDefaults.reason()) << std::endl;
        return 0;
    }
    auto dispatch = platform::makeRealDispatch();
    runClientExchange({**standardDefaults, *dispatch, platform::systemClock(), std::cout, newRequestId()}, arguments);
    return 0;
}

int bootstrap() {
    auto paths = platform::Paths::fromEnvironment();
    runBootstrapper({paths, platform::realFileSystem(), platform::realProcesses(), platform::consoleAlerts(), std::cout,
                     platform::currentUserId()});
    return 0;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments) {
    platform::openClosedStandardDescriptors();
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
