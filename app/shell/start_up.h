#pragma once

#include <string_view>

#include "app/shell/agent_steps.h"

namespace stillmoor::shell {

class ShellState;

// The console line of a start-up that could not load the settings, and of the tick that did.
inline constexpr std::string_view kSettingsNotLoadedLine =
    "Your settings could not be loaded; loading them is tried again every second.";
inline constexpr std::string_view kSettingsLoadedAtLastLine = "Your settings could be loaded at last and are in use.";

// Start-up's storage steps before the load, in order, each noting how far it got, and those left
// undone for the settings once more (a lock a later step waited out may have held an earlier one
// back); the settings are held back from every load (storage::Databases::settingsStepsUndone) while
// one they depend on is undone.
void runStepsBeforeTheLoad(ShellState& state, const AgentSteps& steps);

// Start-up's load. When no document could be loaded, the console says it is tried again.
void loadAtStartUp(ShellState& state, const AgentSteps& steps);

// The first work of each one-second tick until a document is loaded: the storage steps that are
// undone, again and in start-up order, up to the first that stays undone for the settings; the
// load once none is; and once a document is there (loaded here or by anyone else), what start-up
// runs after the load: the local users, the login autostarts and an engine run, then the update
// check and the settings page's refresh on the main queue (the status menu fills itself from the
// document whenever it opens). A step tried again tells the console (and alerts) what it did only
// when it got further than before, so that a failure is told once (the opening of the files, which
// tells each reason once itself, tells a new one); the console tells once that the settings are in
// use at last. A statistics file that cannot be opened holds nothing back: the tick's own reopening
// opens it once it can.
void resumeStartUp(ShellState& state, const AgentSteps& steps);

}  // namespace stillmoor::shell
