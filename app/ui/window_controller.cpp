/*
 * Owns the settings window's ViewController and routes the window's and find bar's events to it,
 * all on the main queue. The constructor creates the controller, runs loadView and then
 * viewDidLoad, and installs the find bar's handlers. The destructor clears the web view's and find
 * bar's handlers, since each captures this. Search and edit actions become page script calls; the
 * free functions take a window that may be null.
 */
#include "app/ui/window_controller.h"

#include "app/ui/page_script.h"
#include "platform/dispatch.h"

namespace stillmoor::ui {
namespace {

constexpr std::string_view kSearchNext = "customSearch_SearchNext()";
constexpr std::string_view kSearchPrev = "customSearch_SearchPrev()";

}  // namespace

WindowController::WindowController(agent::AgentState& agent, WindowServices services, ShellLinks links)
    : services_(services), viewController_(std::make_unique<ViewController>(agent, services, std::move(links))) {
    platform::assertOnMainQueue();
    // loadView must come first, so the zoom and message handlers are in place before viewDidLoad
    // loads the page.
    viewController_->loadView({[this] { windowDidResignMain(); }, [this] { windowWillClose(); }});
    viewController_->viewDidLoad();
    services_.findBar.setHandlers({[this](const std::string& text) { searchTextChange(text); },
                                   [this] { searchNext(); }, [this] { searchPrev(); }, [this] { searchDone(); }});
}

WindowController::~WindowController() {
    platform::assertOnMainQueue();
    // Without this, a late web view message or navigation callback would reach a destroyed
    // controller.
    services_.web.setHandlers({}, {});
    services_.findBar.setHandlers({});
}

void WindowController::windowWillClose() {
    // The agent goes on in the menu bar, without a Dock icon.
    services_.presence.setActivationPolicy(platform::ActivationPolicy::accessory);
    // The controller switches the tool tip to its own text and forgets the documents sent to the
    // page.
    viewController_->pageClosed();
}

void WindowController::windowDidResignMain() { viewController_->evaluate("focusLost();"); }

void WindowController::toggleSearchBar() {
    platform::assertOnMainQueue();
    if (services_.findBar.isVisible()) {
        // Hiding the bar also clears every highlight it left in the page.
        viewController_->evaluate(std::string(kRemoveAllHighlights));
        services_.findBar.hide();
    } else {
        services_.findBar.show();
        services_.findBar.focusSearchField();
    }
}

void WindowController::searchTextChange(const std::string& text) {
    platform::assertOnMainQueue();
    viewController_->highlightSearchText(text);
    // After highlighting every match, the page moves to the next one.
    viewController_->evaluate(std::string(kSearchNext));
}

void WindowController::searchNext() {
    platform::assertOnMainQueue();
    viewController_->evaluate(std::string(kSearchNext));
}

void WindowController::searchPrev() {
    platform::assertOnMainQueue();
    viewController_->evaluate(std::string(kSearchPrev));
}

void WindowController::searchDone() {
    platform::assertOnMainQueue();
    viewController_->evaluate(std::string(kRemoveAllHighlights));
    services_.findBar.hide();
}

void searchNextInPage(WindowController* window) {
    platform::assertOnMainQueue();
    // Without a window, nothing happens.
    if (window) window->searchNext();
}

void searchPrevInPage(WindowController* window) {
    platform::assertOnMainQueue();
    if (window) window->searchPrev();
}

void runPageEditAction(WindowController* window, PageEditAction action) {
    platform::assertOnMainQueue();
    // Any action other than undo runs the page's redo.
    if (window) window->viewController().evaluate(action == PageEditAction::undo ? "undoAction();" : "redoAction();");
}

}  // namespace stillmoor::ui
