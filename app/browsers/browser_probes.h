#pragma once

#include <string_view>

#include "app/browsers/browser_files.h"
#include "platform/processes.h"
#include "platform/session.h"

// What the extension watchdog asks before it trusts a browser's extension check: whether the
// browser was started in a way that switches extensions off, and whether an administrator's policy
// forces the extension in. Both keep no state and run on the caller's thread.
namespace stillmoor::browsers {

// How a browser's processes are searched for a start without extensions.
enum class CommandLineProbe {
    none,
    chromium,  // "--disable-extensions"
    gecko,     // "-safe-mode"
};

// False when a process of the user whose command line lies in "<applicationName>.app/" carries the
// probe's marker (in any case) and no such process mentions "playwright"; true in every other case,
// also when the processes cannot be listed. Starts the process lister and the matcher each time.
bool isCommandLineClean(platform::Processes& processes, const platform::Session& session, CommandLineProbe probe,
                        std::string_view applicationName);

// A browser's force-install list, "ExtensionInstallForcelist" in its managed preferences.
struct ForceInstallPolicy {
    std::string_view file;         // under "Managed Preferences"
    std::string_view extensionId;  // the product's extension in the store the browser uses
};

extern const ForceInstallPolicy kChromeForceInstallPolicy;
extern const ForceInstallPolicy kEdgeForceInstallPolicy;
extern const ForceInstallPolicy kBraveForceInstallPolicy;

// Whether the computer's, or else the user's, managed preferences of the browser list the extension,
// alone or followed by ";" and an update address. Only a regular file owned by the administrator
// and writable by nobody else counts: a list the user could write would let the user exempt the
// browser from its check.
bool isForceInstalledByPolicy(const BrowserFiles& files, const BrowserFolders& folders,
                              const ForceInstallPolicy& policy);

}  // namespace stillmoor::browsers
