#include "platform/processes.h"

namespace stillmoor::platform {

std::optional<std::filesystem::path> absolutePathOf(const ProcessInfo& process, const std::string& written) {
    if (written.empty()) return std::nullopt;
    std::filesystem::path path = written;
    if (path.is_absolute()) return path;
    if (process.workingDirectory.empty()) return std::nullopt;
    return std::filesystem::path(process.workingDirectory) / path;
}

std::optional<std::filesystem::path> withFoldersResolved(const std::filesystem::path& path) {
    auto name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    auto folder = std::filesystem::weakly_canonical(path.parent_path(), ec);
    if (ec) return std::nullopt;
    return folder / name;
}

std::optional<std::filesystem::path> startingProgram(const ProcessInfo& process) {
    if (process.arguments.empty() || process.executablePath.empty()) return std::nullopt;
    auto written = absolutePathOf(process, process.arguments.front());
    auto program = written ? withFoldersResolved(*written) : std::nullopt;
    std::error_code ec;
    if (!program || !std::filesystem::equivalent(*program, process.executablePath, ec)) return std::nullopt;
    return program;
}

bool isStandInProgram(std::string_view program) {
    return program == "/bin/launchctl" || program == "/usr/bin/osascript";
}

bool mayBeSignalled(int pid, int selfPid) { return pid > 1 && pid != selfPid; }

}  // namespace stillmoor::platform
