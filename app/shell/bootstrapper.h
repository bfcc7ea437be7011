#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/alerts.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/processes.h"

namespace stillmoor::shell {

inline constexpr const char* kLaunchctl = "/bin/launchctl";

struct BootstrapContext {
    const platform::Paths& paths;
    const platform::FileSystem& fileSystem;
    platform::Processes& processes;
    platform::Alerts& alerts;
    std::ostream& console;  // a launchctl that could not be started
    unsigned userId;        // the real user id of the process
};

// The alert shown when the launch-agent file is missing.
platform::Alert reinstallAlert();

// "bootstrap", "gui/<user id>" and the launch-agent file under the root.
std::vector<std::string> launchAgentBootstrapArguments(const platform::Paths& paths, unsigned userId);

// Asks launchd to load the agent's launch agent, without waiting for it and ignoring whatever
// it reports; when the launch-agent file is missing, tells the user to reinstall instead.
void runBootstrapper(const BootstrapContext& context);

}  // namespace stillmoor::shell
