#pragma once

#include <string>

namespace stillmoor::shell {

class ShellState;

// How the menus and the application's own events reach the settings window. These run on the main
// queue; each does nothing while the settings window has not loaded.

// Brings a visible settings window to the front, or reloads a hidden one (it shows itself once
// the page has loaded). Always false: what the reopen question (the Dock icon clicked) answers.
bool showMainWindow(ShellState& state);
// Where the user can open the settings window by hand when showing it last could not bring it up;
// empty when it could, or when there is no window.
std::string manualWindowAddress(const ShellState& state);
void reloadMainWindow(ShellState& state);

// The menu's find and edit actions, forwarded to the page.
void showSearchBar(ShellState& state);
void nextSearch(ShellState& state);
void prevSearch(ShellState& state);
void undo(ShellState& state);
void redo(ShellState& state);
// The maker's support page in the default browser.
void showHelp(ShellState& state);
// The status menu's "Open": the page reloads on the main queue and then shows its window.
void show(ShellState& state);
// Quitting never ends the agent unless termination was allowed; otherwise the settings window
// closes instead, as for the menu's close and quit commands. True: end now.
bool applicationShouldTerminate(ShellState& state);
void closeMainWindow(ShellState& state);

}  // namespace stillmoor::shell
