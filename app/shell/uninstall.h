#pragma once

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "app/agent/engine_outputs.h"
#include "platform/alerts.h"
#include "platform/app_presence.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/session.h"

namespace stillmoor::shell {

inline constexpr const char* kOsascript = "/usr/bin/osascript";

struct UninstallContext {
    const platform::Paths& paths;
    platform::FileSystem& fileSystem;
    platform::Session& session;
    platform::Alerts& alerts;
    platform::AppPresence& presence;
    platform::Processes& processes;
    std::atomic<bool>& terminateAllowed;
    std::ostream& console;
    // Whether a block is locked, as the last engine run found.
    const agent::PublishedOutputs& outputs;
};

// Answers of the keep-settings question, in the order of its buttons.
enum KeepSettingsAnswer : int { kKeepSettings = 0, kDeleteSettings = 1, kCancelUninstall = 2 };

// The script that removes the product as root: it unloads the launch agent of the console user
// `consoleUserId` as the agent's user `userName`, deletes the launch-agent file and the application,
// then the installer marker (settings kept) or the whole shared folder.
std::string uninstallScript(unsigned consoleUserId, std::string_view userName, bool keepSettings);

// The AppleScript line that runs the script at `scriptPath` with administrator rights.
std::string uninstallAppleScript(std::string_view scriptPath);

// The keep-settings question, with the agent brought forward as a regular application: `answered`
// gets the index of the button the person chose.
void askKeepSettings(const UninstallContext& context, const std::string& message, const std::string& informative,
                     std::function<void(int answer)> answered);

// The "Uninstall" item: with someone at the console and no block locked, asks whether to keep the
// block settings, warns that an administrator password is needed, allows the agent to end, and has
// the script run as root, each step once the person has answered the one before. Nothing happens on
// "Cancel", nor when a block has been locked by the time the person answers; nothing runs when the
// script cannot be written.
void uninstallApplication(const UninstallContext& context);

}  // namespace stillmoor::shell
