#pragma once

#include <string_view>

// The names of the three database files in the shared data folder, for the agent and the relays.
namespace stillmoor::shared {

inline constexpr std::string_view kAppDatabaseFile = "data-app.db";          // the settings row
inline constexpr std::string_view kHelperDatabaseFile = "data-helper.db";    // application statistics
inline constexpr std::string_view kBrowserDatabaseFile = "data-browser.db";  // website statistics
// The app database's write-ahead log: the relays watch its modification time for changes.
inline constexpr std::string_view kAppDatabaseLogFile = "data-app.db-wal";

}  // namespace stillmoor::shared
