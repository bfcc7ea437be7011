#include "app/shell/main_window.h"

#include "app/shell/shell_state.h"

namespace stillmoor::shell {

MainWindow::MainWindow(ShellState& state, ui::WindowServices services) : state_(state) {
    const auto& folders = state.directories;
    // The status item's tool tip and the browser requests stay unserved until this build has them.
    controller_ = std::make_unique<ui::WindowController>(
        state, services,
        ui::ShellLinks{state.justInstalled, folders.home, folders.desktop, folders.applications, {}, {}});

    auto* window = controller_.get();
    auto& view = window->viewController();
    state.mainWindow = {
        .isVisible = [window] { return window->isVisible(); },
        .bringToFront = [window] { window->bringToFront(); },
        .reloadPage = [&view] { view.reloadPage(); },
        .close = [window] { window->close(); },
        .toggleSearchBar = [window] { window->toggleSearchBar(); },
        .searchNext = [window] { ui::searchNextInPage(window); },
        .searchPrev = [window] { ui::searchPrevInPage(window); },
        .undo = [window] { ui::runPageEditAction(window, ui::PageEditAction::undo); },
        .redo = [window] { ui::runPageEditAction(window, ui::PageEditAction::redo); },
    };
    state.window = {
        .refreshSettings = [&view] { view.pushSettingsUpdate(); },
        .pushUpdateAvailable = [&view](const std::string& text) { view.pushUpdateAvailable(text); },
        .showBrowserListUpdate = [&view](int code) { view.showBrowserListUpdate(code); },
    };
}

MainWindow::~MainWindow() {
    state_.mainWindow = {};
    state_.window = {};
}

}  // namespace stillmoor::shell
