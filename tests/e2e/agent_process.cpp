#include "tests/e2e/agent_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/storage/schema.h"
#include "platform/paths.h"
#include "shared/database.h"
#include "shared/stored_settings_value.h"
#include "tests/support/poll.h"

extern char** environ;

namespace stillmoor::testing {

std::filesystem::path blockerExecutable() { return std::filesystem::path(STILLMOOR_BINARY_DIR) / "app" / "Stillmoor Blocker"; }

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& outputFile, const std::filesystem::path& workingDirectory)
    : outputFile_(outputFile) {
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string ChildProcess::output() const {
    std::ifstream file(outputFile_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool ChildProcess::signal(int signal) const { return pid_ > 0 && !status_ && ::kill(pid_, signal) == 0; }

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds deadline) {
    if (pid_ <= 0) return std::nullopt;
    pollUntil(
        [this] {
            if (status_) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_.has_value();
        },
        deadline);
    return status_;
}

ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::filesystem::path& outputFile,
                      std::chrono::milliseconds deadline, const std::filesystem::path& workingDirectory) {
    auto start = std::chrono::steady_clock::now();
    ChildProcess child(program, arguments, environment, outputFile, workingDirectory);
    ProgramRun run;
    run.status = child.waitForExit(deadline).value_or(-2);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.output = child.output();
    return run;
}

bool installRoot(const std::filesystem::path& root) {
    auto script = std::filesystem::path(STILLMOOR_SOURCE_DIR) / "scripts" / "install-root.sh";
    auto run = runProgram("/bin/bash", {script.string(), root.string(), STILLMOOR_BINARY_DIR}, {},
                          root / "install.log");
    return run.status == 0;
}

bool storeSettings(const std::filesystem::path& root, const Settings& settings) {
    platform::Paths paths(root, "tester");
    auto opened = Database::open(paths.sharedFolder() / "data-app.db", Database::Access::readWriteCreate);
    auto json = encodeSettings(settings);
    if (!opened.database || !json) return false;
    return opened.database->run(storage::createTableSql(storage::settingsTable())).ok() &&
           opened.database->run("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)",
                                {std::string("settings"), *json})
               .ok();
}

std::optional<Settings> storedSettings(const std::filesystem::path& root) {
    platform::Paths paths(root, "tester");
    auto opened = Database::open(paths.sharedFolder() / "data-app.db", Database::Access::readOnly);
    if (!opened.database) return std::nullopt;
    auto value = opened.database->run("SELECT value FROM settings WHERE key = ?", {std::string("settings")}).scalar();
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text) return std::nullopt;
    auto json = readStoredSettingsValue(*text);
    if (!json) return std::nullopt;
    return decodeSettings(*json);
}

}  // namespace stillmoor::testing
