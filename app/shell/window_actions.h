#pragma once

#include <string>

namespace stillmoor::shell {

class AgentState;

// How other code reaches the settings window and the user. Unless said otherwise these run on the
// main queue; each does nothing while the settings window has not loaded.

// Brings a visible settings window to the front, or reloads a hidden one (it shows itself once
// the page has loaded). Always false: what the reopen question answers.
bool showMainWindow(AgentState& state);
void reloadMainWindow(AgentState& state);
// The page receives the current settings document.
void refreshSettingsInUI(AgentState& state);
// refreshSettingsInUI queued on the main queue; callable from any thread.
void postRefreshSettingsInUI(AgentState& state);
void showUpdateNotice(AgentState& state, const std::string& text);
// Shows the page's browser list and brings the window forward.
void pushBrowserListUpdate(AgentState& state);
// A modal alert with one button "OK"; returns once it is dismissed.
void showAlert(AgentState& state, const std::string& message, const std::string& informative);

// Quitting never ends the agent unless termination was allowed; otherwise the settings window
// closes instead. True: end now.
bool applicationShouldTerminate(AgentState& state);
void closeMainWindow(AgentState& state);

}  // namespace stillmoor::shell
