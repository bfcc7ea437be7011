#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ui/page_panels.h"
#include "app/ui/page_requests.h"
#include "app/ui/window_context.h"
#include "platform/web_view.h"
#include "platform/workspace.h"

namespace stillmoor::ui {

// What the page's messages reach. Everything referred to outlives the router.
struct ScriptTargets {
    PageRequests& requests;
    PagePanels& panels;
    platform::WebView& web;          // answers the browser list
    platform::Workspace& workspace;  // opens the maker's pages
    std::ostream& console;           // ... or says why it could not
    const BrowserActions& browsers;
    // The window's own display: its zoom, made what `change` makes of it, and the tool tip the
    // page sends.
    std::function<void(const std::function<double(double)>& change)> changeZoom;
    std::function<void(const std::string& text)> takePageToolTip;
};

// Receives the page's script messages: reads each body as its name needs it and hands the values
// to what serves the message; a message it cannot read is ignored. Main queue only.
class ScriptRouter {
public:
    explicit ScriptRouter(ScriptTargets targets) : targets_(std::move(targets)) {}
    ScriptRouter(const ScriptRouter&) = delete;
    ScriptRouter& operator=(const ScriptRouter&) = delete;

    void handle(const platform::ScriptMessage& message);
    // Every name the page may post under, in the order they are registered and tested.
    static std::vector<std::string> messageNames();

private:
    ScriptTargets targets_;
};

}  // namespace stillmoor::ui
