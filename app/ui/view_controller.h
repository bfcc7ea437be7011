#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/stats/allowance_calculator.h"
#include "app/ui/lifetime.h"
#include "app/ui/page_panels.h"
#include "app/ui/page_requests.h"
#include "app/ui/script_router.h"
#include "app/ui/window_context.h"
#include "platform/dispatch.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::ui {

// The standard user-defaults key of the page zoom.
inline constexpr std::string_view kZoomKey = "zoom";

// The settings window's content: the web view that shows the settings page, and the page's
// bridge to the agent. The page's script messages go to its router, which hands them to the
// page's requests of the agent and to its panels; the controller keeps what belongs to the window
// (the page's loading, its zoom, the status item's tool tip and the allowance timer) and calls
// page functions by evaluating scripts. One per agent process, living as long as the window's
// controller; used on the main queue only.
class ViewController {
public:
    ViewController(agent::AgentState& agent, WindowServices services, ShellLinks links);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // What the window reports and its controller handles.
    struct WindowEvents {
        std::function<void()> didResignMain;
        std::function<void()> willClose;
    };
    // The web view's set-up: the stored page zoom, the message names, the handlers.
    void loadView(WindowEvents events);
    // The allowances, the page, the allowance timer, the host name and the theme observer.
    void viewDidLoad();

    void loadPage();
    void reloadPage();
    // The page receives the stored settings document: what changed since the last it was sent,
    // once it takes numbered documents (page_versions.h); else whole.
    void pushSettingsUpdate();
    void pushUpdateAvailable(const std::string& text);
    // Shows the page's browser list, then brings the window forward.
    void showBrowserListUpdate(int code);
    // Regular activation policy, the application activated, the window key and in front.
    void bringWindowForward();
    void highlightSearchText(const std::string& text);
    // Evaluates `script` in the page; its result is not waited for.
    void evaluate(std::string script);

    // The status item's tool tip: while a page is connected, the text it sends; otherwise the same
    // text made here from the document and the allowances as they stand. Called when either may
    // have changed.
    void updateToolTip();
    // The page has gone: its text no longer speaks for the blocks.
    void pageClosed();
    // The 5-second timer's work: tells the page when a lock has started or ended, and recomputes
    // the allowances once per minute, from second 3 on; the tool tip also after each engine run,
    // whose changes it may show.
    void checkAllowancesMinute();

    const stats::Allowances& allowances() const { return requests_.allowances(); }
    double zoom() const { return zoom_; }
    const std::string& hostname() const { return hostname_; }

private:
    void didFinishNavigation();
    void showWindowWhenPageReady(const std::optional<std::string>& readyState);
    void changeZoom(const std::function<double(double)>& change);
    // The page's "GetTrayText": the tool tip while the page is connected.
    void takePageToolTip(const std::string& text);
    void showOwnToolTip();
    // The page hears what holds each block whenever that changes without the document changing (a
    // window or a period that begins or ends).
    void pushLocksWhenChanged();

    // Constant after construction.
    agent::AgentState& agent_;
    WindowServices services_;
    ShellLinks links_;

    // Main queue only.
    int lastMinuteChecked_ = -1;
    // The engine runs published when the agent's own tool tip was last made.
    std::uint64_t toolTipRuns_ = 0;
    std::string hostname_ = "mac";
    double zoom_ = 1.0;
    bool firstPageLoad_ = true;
    // What holds each block as the page last heard it.
    std::string lastLocks_;
    // The documents sent to the page now connected.
    PageVersions pageVersions_;

    PageRequests requests_;
    PagePanels panels_;
    ScriptRouter router_;
    Lifetime lifetime_;
    std::unique_ptr<platform::WindowEnvironment::Observation> themeObservation_;
    std::unique_ptr<platform::TimerSource> timerCalculateAllowances_;
};

}  // namespace stillmoor::ui
