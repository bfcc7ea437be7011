#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dispatch.h"
#include "platform/file_panels.h"
#include "platform/find_bar.h"
#include "platform/paths.h"
#include "platform/read_limits.h"
#include "platform/web_view.h"
#include "platform/workspace.h"

namespace stillmoor::platform {

// The settings window where the system has no web view of its own: a web host on the loopback
// address whose page a browser shows. The page folder is served under a random token that changes
// with every host; script messages arrive as posts; scripts to evaluate, the file panels and the
// find bar reach the page over one event stream, to a script the host adds to the page. One page is
// connected at a time: a page opened later takes the window over from the one before, unless as
// many event streams as allowed are open, when it is refused and the window stays where it is.
//
// "Showing the window" opens the page through the workspace: a file only the user can read, which
// forwards the browser to the page's address, so that the token never stands on a command line. It
// is removed at the first request that carries the token, or when it is no longer needed; until
// then a browser is on its way, and showing again opens nothing more. Where no file can be opened,
// the address is printed instead. While a page is connected, showing only asks the browser to
// bring that page forward. The file panels list only folders and files below the
// root of `paths`.
//
// Only processes of the agent's own account are answered; what any of them may send is bounded
// before it is read (`PageHostLimits`).
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual WebView& webView() = 0;
    virtual FilePanels& filePanels() = 0;
    virtual FindBar& findBar() = 0;
    // The page's address, its token included: whoever holds it can read and change the settings.
    // Empty until a page was loaded.
    virtual std::string address() const = 0;
};

// What the host allows before it stops reading: enough for the settings page and a second tab.
// The page is told the body limit when it connects, so that it refuses a larger message itself.
struct PageHostLimits {
    std::size_t connections = 64;         // open at once; more wait for one to end
    std::size_t headerBytes = 64 * 1024;  // a request's line and headers
    // One body: the largest message of the page, a save of one import at its limit.
    std::size_t bodyBytes = read_limits::kPageMessage;
    std::size_t pendingBodyBytes = 2 * bodyBytes;  // bodies being read or waiting to be handled
    std::size_t eventStreams = 4;                  // the page's, one taking over, one reconnecting
    // What a page may leave unread, and one event more, before it counts as gone: an answer that
    // gives back as much as a save sent, its quotes and backslashes escaped once more in the event.
    std::size_t unsentEventBytes = 2 * read_limits::kPageMessage;
    std::chrono::seconds requestTime{10};         // for a request to arrive whole
    std::chrono::seconds idleTime{10};            // for a connection to do nothing
    std::chrono::milliseconds streamCheck{5000};  // a quiet stream is written to this often
    std::chrono::seconds openerFileTime{60};      // the longest an opener file is kept
};

struct PageHostServices {
    SerialQueue& mainQueue;  // every handler and completion runs here
    Workspace& workspace;    // opens the page
    Paths paths;             // the panels' root
    // Where the opener file is written: the user's runtime folder; empty, or not a folder of the
    // user's own, for a private folder in the home of `paths`.
    std::filesystem::path runtimeFolder = {};
    PageHostLimits limits = {};
};

// A host listening on 127.0.0.1 at a free port; absent when none could be bound. Every service in
// `services` must outlive the host.
std::unique_ptr<PageHost> startPageHost(PageHostServices services);

}  // namespace stillmoor::platform
