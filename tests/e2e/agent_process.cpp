/*
 * Helpers for end-to-end tests that drive the built program from outside. runProgram starts a
 * child process, waits for it and collects its exit status, output and wall time, and the other
 * helpers build on it: askForPageAddress runs the client and then polls the agent's output, and
 * installRoot runs the install script. storeSettings writes the settings row of the root's
 * "data-app.db", and storedSettings reads it back through storedSettingsValue, then decodes the
 * stored form and the document in that order.
 */
#include "tests/e2e/agent_process.h"

#include <regex>

#include "app/storage/schema.h"
#include "platform/paths.h"
#include "shared/database.h"
#include "shared/stored_settings_value.h"
#include "tests/support/decoded_settings.h"

namespace stillmoor::testing {

std::filesystem::path blockerExecutable() {
    return std::filesystem::path(STILLMOOR_BINARY_DIR) / "app" / "Stillmoor Blocker";
}

ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::filesystem::path& outputFile,
                      std::chrono::milliseconds deadline, const std::filesystem::path& workingDirectory) {
    auto start = std::chrono::steady_clock::now();
    ChildProcess child(program, arguments, environment, outputFile, workingDirectory);
    ProgramRun run;
    // When waitForExit gives no status, the run records -2, which differs from ProgramRun's
    // default of -1.
    run.status = child.waitForExit(deadline).value_or(-2);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.output = child.output();
    return run;
}

std::optional<std::string> askForPageAddress(const ChildProcess& agent,
                                             const std::map<std::string, std::string>& environment,
                                             const std::filesystem::path& clientLog) {
    // The client's own run result is ignored: the address is looked for in the agent's output, not
    // the client's.
    runProgram(blockerExecutable(), {"-open-blocker"}, environment, clientLog);
    // Only the address is captured: the loopback host, any port, a 32-hex-digit path segment and
    // "index.html".
    static const std::regex opened(R"(\[workspace\] open (http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/index\.html))");
    std::smatch match;
    std::string output;
    // `output` lives outside the lambda because `match` refers into it, so match[1] stays valid
    // once polling ends.
    if (!pollUntil([&] {
            output = agent.output();
            return std::regex_search(output, match, opened);
        }))
        return std::nullopt;
    return match[1].str();
}

bool installRoot(const std::filesystem::path& root) {
    auto script = std::filesystem::path(STILLMOOR_SOURCE_DIR) / "scripts" / "install-root.sh";
    auto run =
        runProgram("/bin/bash", {script.string(), root.string(), STILLMOOR_BINARY_DIR}, {}, root / "install.log");
    return run.status == 0;
}

bool storeSettings(const std::filesystem::path& root, const shared::Settings& settings, bool scrambled) {
    platform::Paths paths(root, "tester");
    auto opened =
        shared::Database::open(paths.sharedFolder() / "data-app.db", shared::Database::Access::readWriteCreate);
    auto json = shared::encodeSettings(settings);
    if (!opened || !json) return false;
    std::string value = scrambled ? shared::encodeStoredSettings(*json, shared::kStoredSettingsShift) : *json;
    // The table is created first so the insert works on a fresh file; INSERT OR REPLACE overwrites
    // any existing "settings" row. The insert is skipped if creation fails.
    return opened.value()->run(storage::createTableSql(storage::settingsTable())).ok() &&
           opened.value()
               ->run("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {std::string("settings"), value})
               .ok();
}

std::optional<std::string> storedSettingsValue(const std::filesystem::path& root) {
    platform::Paths paths(root, "tester");
    auto opened = shared::Database::open(paths.sharedFolder() / "data-app.db", shared::Database::Access::readOnly);
    if (!opened) return std::nullopt;
    auto value = opened.value()->run("SELECT value FROM settings WHERE key = ?", {std::string("settings")}).scalar();
    // No row, or a value that isn't text, gives nullopt.
    auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<shared::Settings> storedSettings(const std::filesystem::path& root) {
    const auto text = storedSettingsValue(root);
    if (!text) return std::nullopt;
    auto json = shared::readStoredSettingsValue(*text);
    if (!json) return std::nullopt;
    return decodedSettings(*json);
}

}  // namespace stillmoor::testing
