#pragma once

#include <functional>
#include <ostream>
#include <string_view>

#include "app/engine/notifications.h"
#include "platform/processes.h"
#include "platform/session.h"
#include "platform/window_list.h"
#include "platform/workspace.h"

// Closing the ways around a locked website block while the user blocks unsupported browsers:
// browsers the extensions do not support, Safari web apps and the web pages Spotlight previews.
// Applied by the extension watchdog on its tick, only while such a block runs and the setting is on.
namespace stillmoor::browsers {

// What closing applications and telling the user about it take.
struct BrowserClosing {
    platform::Workspace& workspace;
    platform::Processes& processes;
    const platform::Session& session;
    const platform::WindowList& windows;
    std::ostream& console;  // what could not be ended
    // Posts a user notification (none while the screen is locked).
    std::function<void(const engine::Notice&)> notify;
};

// Closes `application` (bundle identifier `identifier`, lower-cased) when it is an unsupported
// browser or a Safari web app, and says so.
void closeIfUnsupported(const BrowserClosing& context, const platform::RunningApplication& application,
                        std::string_view identifier);

// From the second Spotlight window shown lower than the top of the screen on, each such window has
// Spotlight closed when a web view is running, and the user told once something was closed.
void closeWebPreviews(const BrowserClosing& context);

// A process of the user runs code of Safari's web-view framework; false before system version 13
// and whenever the processes cannot be searched.
bool isWebPreviewRunning(platform::Processes& processes, const platform::Session& session);

}  // namespace stillmoor::browsers
