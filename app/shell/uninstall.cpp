#include "app/shell/uninstall.h"

#include <filesystem>
#include <utility>

#include "platform/done.h"
#include "shared/control_characters.h"
#include "shared/product.h"

namespace stillmoor::shell {
namespace {

constexpr std::string_view kLaunchAgentFile = shared::kLaunchAgentPlist;

// `text` as one word of a shell command line: unchanged when it holds only characters the shell
// takes literally, else in single quotes.
std::string shellQuoted(std::string_view text) {
    bool plain = !text.empty() && text.find_first_not_of(
                                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789_.,:/@%+=-") == std::string_view::npos;
    if (plain) return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool anyBlockLocked(const UninstallContext& context) {
    if (!context.outputs.current()->anyBlockLocked) return false;
    context.console << "Uninstall refused: a block is locked" << std::endl;
    return true;
}

platform::Alert headsUpNotice() {
    return {"Just a Heads Up.",
            "You will be asked to enter your macOS administrator password to finish the uninstall. Once this is "
            "done, you can remove the Stillmoor Blocker extensions from your browsers manually. The Safari "
            "extension will uninstall automatically.",
            {"OK"}};
}

// Writes both files into a folder made for this run alone, so nothing planted in "/tmp" and no
// script of an earlier attempt can be run instead, and runs them; the folder goes afterwards.
void runAsAdministrator(const UninstallContext& context, const std::string& script) {
    auto& files = context.fileSystem;
    auto folder = files.createTemporaryFolder(context.paths.resolve("/tmp"), "sm");
    if (!folder) {
        context.console << "Error writing the uninstall script" << std::endl;
        return;
    }
    auto scriptPath = *folder / "smremove.sh";
    auto appleScriptPath = *folder / "smapplescript.scpt";
    // The script is named as the system sees it; the folder's name holds only letters and digits.
    auto scriptName = "/tmp/" + folder->filename().string() + "/smremove.sh";
    bool written = files.createExclusive(scriptPath, 0700, script) == platform::CreateResult::created &&
                   files.createExclusive(appleScriptPath, 0600, uninstallAppleScript(scriptName)) ==
                       platform::CreateResult::created;
    if (written) {
        // The administrator prompt and the script's own outcome are the system's to report.
        context.processes.run(kOsascript, {appleScriptPath.string()});
    } else {
        context.console << "Error writing the uninstall script" << std::endl;
    }
    // Each is tried, whatever became of the one before; the first that fails says why.
    platform::Done removed;
    auto tryRemove = [&](const std::filesystem::path& path) {
        if (auto done = files.remove(path); removed && !done) removed = std::move(done);
    };
    if (files.exists(appleScriptPath)) tryRemove(appleScriptPath);
    if (files.exists(scriptPath)) tryRemove(scriptPath);
    tryRemove(*folder);
    if (!removed) {
        context.console << "Error removing the uninstall script from " << shared::shownPath(*folder) << ": "
                        << removed.reason() << std::endl;
    }
}

}  // namespace

std::string uninstallScript(unsigned consoleUserId, std::string_view userName, bool keepSettings) {
    const auto uid = std::to_string(consoleUserId);
    std::string script = "#!/bin/bash\n";
    script += "/bin/launchctl asuser " + uid + " sudo -u " + shellQuoted(userName) + " /bin/launchctl bootout gui/" +
              uid + " " + std::string(kLaunchAgentFile) + "\n";
    script += "sudo rm -f " + std::string(kLaunchAgentFile) + "\n";
    script += "sudo rm -rf \"/Applications/Stillmoor Blocker.app\"\n";
    script += keepSettings ? "sudo rm -f \"/Library/Application Support/Stillmoor/installer-locked\"\n"
                           : "sudo rm -rf \"/Library/Application Support/Stillmoor\"\n";
    return script;
}

std::string uninstallAppleScript(std::string_view scriptPath) {
    return "do shell script \"" + std::string(scriptPath) + "\" with administrator privileges\n";
}

void askKeepSettings(const UninstallContext& context, const std::string& message, const std::string& informative,
                     std::function<void(int)> answered) {
    context.presence.setActivationPolicy(platform::ActivationPolicy::regular);
    context.presence.activate();
    context.alerts.ask(
        {message, informative, {"Keep settings", "Delete settings", "Cancel"}, platform::AlertStyle::warning},
        std::move(answered));
}

void uninstallApplication(const UninstallContext& context) {
    // A menu shows what held when it opened; a lock may have started since.
    if (anyBlockLocked(context)) return;
    auto consoleUserId = context.session.consoleUserId();
    if (context.session.consoleUser().empty() || !consoleUserId) return;
    askKeepSettings(context, "Uninstalling Stillmoor Blocker",
                    "You're about to uninstall Stillmoor Blocker. Would you like to keep your block settings?",
                    [context, uid = *consoleUserId](int answer) {
                        if (answer != kKeepSettings && answer != kDeleteSettings) return;
                        context.alerts.ask(headsUpNotice(), [context, uid, answer](int) {
                            // The answers may come long after the click.
                            if (anyBlockLocked(context)) return;
                            // The script's first line ends this agent; from here on nothing may refuse that.
                            context.terminateAllowed = true;
                            runAsAdministrator(
                                context, uninstallScript(uid, context.session.loginName(), answer == kKeepSettings));
                        });
                    });
}

}  // namespace stillmoor::shell
