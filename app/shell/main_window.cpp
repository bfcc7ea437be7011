/*
 * Builds the window controller for the shell. While it lives, it fills the state's mainWindow and
 * agent.window slots with closures into that controller and its view, so that menus and other
 * subsystems reach the page through them. The browser actions it gives the controller build a
 * fresh context on each call from the agent's current state, and they remember the Safari code
 * that the last browser list reported. Construction and destruction both assert the main queue,
 * and the destructor empties both slot sets.
 */
#include "app/shell/main_window.h"

#include "app/browsers/agent_browsers.h"
#include "app/browsers/browser_list.h"
#include "app/browsers/extension_installation.h"
#include "app/shell/shell_state.h"
#include "platform/dispatch.h"

namespace stillmoor::shell {
namespace {

// What the page's browser actions work with, for one action.
template <class Action>
void withBrowserActions(ShellState& state, Action action) {
    // The environment is computed anew for every action, so it follows the agent's state at the
    // moment the action runs.
    const auto environment = browsers::browserEnvironment(state.agent);
    auto& platform = state.agent.platform;
    action(browsers::BrowserActionsContext{environment, platform.workspace, platform.alerts, platform.safari,
                                           platform.session, platform.dispatch, state.browsers, platform.console});
}

}  // namespace

MainWindow::MainWindow(ShellState& state, ui::WindowServices services) : state_(state) {
    platform::assertOnMainQueue();
    const auto& folders = state.directories;
    auto& statusMenu = state.shell.statusMenu;
    controller_ = std::make_unique<ui::WindowController>(
        state.agent, services,
        ui::ShellLinks{state.justInstalled, folders.home, folders.desktop, folders.applications,
                       [&statusMenu](const std::string& text) { statusMenu.setToolTip(text); }, browserActions()});

    auto* window = controller_.get();
    auto& view = window->viewController();
    // These closures hold the raw controller pointer and a view reference, so they are valid only
    // until the destructor clears them.
    state.mainWindow = {
        .isVisible = [window] { return window->isVisible(); },
        .bringToFront = [window] { window->bringToFront(); },
        .reloadPage = [&view] { view.reloadPage(); },
        .manualAddress = [window] { return window->manualAddress(); },
        .close = [window] { window->close(); },
        .toggleSearchBar = [window] { window->toggleSearchBar(); },
        .searchNext = [window] { ui::searchNextInPage(window); },
        .searchPrev = [window] { ui::searchPrevInPage(window); },
        .undo = [window] { ui::runPageEditAction(window, ui::PageEditAction::undo); },
        .redo = [window] { ui::runPageEditAction(window, ui::PageEditAction::redo); },
    };
    state.agent.window = {
        .refreshSettings = [&view] { view.pushSettingsUpdate(); },
        .pushUpdateAvailable = [&view](const std::string& text) { view.pushUpdateAvailable(text); },
        .showBrowserListUpdate = [&view](int code) { view.showBrowserListUpdate(code); },
    };
}

ui::BrowserActions MainWindow::browserActions() {
    return {
        .buildBrowserList =
            [this] {
                auto list = browsers::buildBrowserList(browsers::extensionCheckContext(state_.agent),
                                                       state_.justInstalled, state_.browsers);
                // A list without a Safari status keeps the code that an earlier list found.
                if (list.safariStatus) safariExtEnabled_ = *list.safariStatus;
                return list.reply;
            },
        .installBrowserExtension =
            [this](const std::string& browser) {
                withBrowserActions(state_, [&](const browsers::BrowserActionsContext& context) {
                    // Uses the code stored by the last list built, which is zero before any list.
                    browsers::installBrowserExtension(context, browser, safariExtEnabled_);
                });
            },
        .refreshBrowser =
            [this](const std::string& browser) {
                withBrowserActions(state_, [&](const browsers::BrowserActionsContext& context) {
                    browsers::refreshBrowser(context, browser);
                });
            },
        .openChromeDownloadPage = [this] { withBrowserActions(state_, browsers::openChromeDownloadPage); },
        .openFirefoxDownloadPage = [this] { withBrowserActions(state_, browsers::openFirefoxDownloadPage); },
    };
}

MainWindow::~MainWindow() {
    platform::assertOnMainQueue();
    // The body runs before controller_ is destroyed, so clearing the slots here means no slot can
    // reach a freed window.
    state_.mainWindow = {};
    state_.agent.window = {};
}

}  // namespace stillmoor::shell
