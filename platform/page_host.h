#pragma once

#include <memory>
#include <string>

#include "platform/dispatch.h"
#include "platform/file_panels.h"
#include "platform/find_bar.h"
#include "platform/paths.h"
#include "platform/web_view.h"
#include "platform/workspace.h"

namespace stillmoor::platform {

// The settings window where the system has no web view of its own: a web host on the loopback
// address whose page a browser shows. The page folder is served under a random token that changes
// with every host; script messages arrive as posts; scripts to evaluate, the file panels and the
// find bar reach the page over one event stream, to a script the host adds to the page. One page is
// connected at a time: a page opened later takes the window over from the one before.
//
// "Showing the window" opens the page's address through the workspace; while a page is connected it
// only asks the browser to bring that page forward. The file panels list only folders and files
// below the root of `paths`.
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

struct PageHostServices {
    SerialQueue& mainQueue;  // every handler and completion runs here
    Workspace& workspace;    // opens the page's address
    Paths paths;             // the panels' root
};

// A host listening on 127.0.0.1 at a free port; absent when none could be bound. Every service in
// `services` must outlive the host.
std::unique_ptr<PageHost> startPageHost(PageHostServices services);

}  // namespace stillmoor::platform
