#pragma once

#include <memory>
#include <string>

#include "app/ui/view_controller.h"
#include "app/ui/window_context.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::ui {

// The settings window: its controller and delegate, the owner of its find bar and of the view
// controller that shows the page. One per agent process, created when the window loads and kept
// for the rest of the run (closing the window keeps it). Main queue only.
class WindowController {
public:
    // Loads the window: the page's view and its page first, then the window's own set-up.
    WindowController(agent::AgentState& agent, WindowServices services, ShellLinks links);
    // The web view and the find bar, which outlive the window, report to it no longer.
    ~WindowController();
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    ViewController& viewController() { return *viewController_; }

    bool isVisible() const { return services_.web.isWindowVisible(); }
    // Regular activation policy, the application activated, the window key and in front.
    void bringToFront() { viewController_->bringWindowForward(); }
    void close() { services_.web.closeWindow(); }
    // Where the user can open the window by hand after showing it failed; empty when it did not.
    std::string manualAddress() const { return services_.web.manualAddress(); }

    // Shows a hidden find bar with the cursor in its field, or clears the highlights and hides it.
    void toggleSearchBar();

    // The find bar's actions.
    void searchTextChange(const std::string& text);
    void searchNext();
    void searchPrev();
    void searchDone();

private:
    void windowWillClose();
    void windowDidResignMain();

    WindowServices services_;
    std::unique_ptr<ViewController> viewController_;
};

// The menu's actions that reach the page; each does nothing while there is no window.
void searchNextInPage(WindowController* window);
void searchPrevInPage(WindowController* window);
enum class PageEditAction { undo, redo };
void runPageEditAction(WindowController* window, PageEditAction action);

}  // namespace stillmoor::ui
