#pragma once

#include <cstdint>
#include <memory>

#include "app/ui/window_context.h"
#include "app/ui/window_controller.h"

namespace stillmoor::shell {

class ShellState;

// The settings window as the shell holds it: loaded once per agent run, and reached by the menus
// and the other subsystems through the state's window slots and requests, which it fills while it
// lives. Main queue only.
class MainWindow {
public:
    MainWindow(ShellState& state, ui::WindowServices services);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    ui::WindowController& controller() { return *controller_; }

private:
    ui::BrowserActions browserActions();

    ShellState& state_;
    // The Safari code the page's last browser list found; its repair action opens the page for it.
    std::int64_t safariExtEnabled_ = 0;
    std::unique_ptr<ui::WindowController> controller_;
};

}  // namespace stillmoor::shell
