#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"
#include "app/browsers/unsupported_browsers.h"

// The extension watchdog: while a locked website block runs, a browser whose extension is not
// usable is warned about and closed once its grace period is over, at once when its extension was
// usable at the previous tick; the user is thanked when it is fixed after a warning. The same pass
// closes unsupported browsers, Safari web apps and web previews when the user asked for it.
namespace stillmoor::browsers {

struct WatchdogContext : BrowserClosing {
    const ExtensionCheckContext& checks;
    // Has the settings page show its browser list; the work goes to the main queue.
    std::function<void()> pushBrowserListUpdate;
};

// What the tick reads of the settings and the last engine run, once at its start.
struct WatchdogInputs {
    struct Settings {
        std::string extensionGracePeriod;  // as stored
        bool blockUnsupported = false;
    };
    std::optional<Settings> settings;   // absent until the settings are loaded
    bool webBlockActive = false;        // a block with websites applies to the user
    bool lockedBlockActive = false;     // a locked block is blocking
    bool lockedWebBlockActive = false;  // ... and has websites
};

// One pass of the 5-second tick over the running applications, last first. Holds the state's
// lock throughout, so a pass never interleaves with the settings page's browser list.
void enforceBrowserExtensions(const WatchdogContext& context, const WatchdogInputs& inputs, BrowserState& state);

// Forgets every warning, count, OK flag and the Safari status.
void resetExtensionWatchdog(BrowserStateData& state);

}  // namespace stillmoor::browsers
