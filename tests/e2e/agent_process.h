#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/poll.h"

namespace stillmoor::testing {

// The program under test, as built.
std::filesystem::path blockerExecutable();

// What the agent prints once it is up and watching.
inline constexpr std::string_view kRunningLine = "Stillmoor Blocker agent running";

struct ProgramRun {
    int status = -1;
    std::string output;
    double seconds = 0;
};

// Runs a program to its end (at most `deadline`) and collects its output.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::filesystem::path& outputFile,
                      std::chrono::milliseconds deadline = kPatience,
                      const std::filesystem::path& workingDirectory = {});

// Asks the running `agent` for the settings window from the command line, the client run with
// `environment` and its output in `clientLog`; the page's address the agent then prints, having no
// desktop to open it on; absent when it prints none within the patience.
std::optional<std::string> askForPageAddress(const ChildProcess& agent,
                                             const std::map<std::string, std::string>& environment,
                                             const std::filesystem::path& clientLog);

// A root prepared by scripts/install-root.sh from this build; false when the script failed.
bool installRoot(const std::filesystem::path& root);

// Stores `settings` as the row of the root's "data-app.db", as an earlier agent left it: plain,
// or `scrambled` as every save of the agent stores it.
bool storeSettings(const std::filesystem::path& root, const shared::Settings& settings, bool scrambled = false);

// The value of the settings row of the root's "data-app.db" as stored, in either form.
std::optional<std::string> storedSettingsValue(const std::filesystem::path& root);
// The document in that row, read as the relays read it.
std::optional<shared::Settings> storedSettings(const std::filesystem::path& root);

}  // namespace stillmoor::testing
