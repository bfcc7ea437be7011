#pragma once

namespace stillmoor::shell {

class ShellState;

// How the menus and the application's own events reach the settings window. These run on the main
// queue; each does nothing while the settings window has not loaded.

// Brings a visible settings window to the front, or reloads a hidden one (it shows itself once
// the page has loaded). Always false: what the reopen question answers.
bool showMainWindow(ShellState& state);
void reloadMainWindow(ShellState& state);

// Quitting never ends the agent unless termination was allowed; otherwise the settings window
// closes instead. True: end now.
bool applicationShouldTerminate(ShellState& state);
void closeMainWindow(ShellState& state);

}  // namespace stillmoor::shell
