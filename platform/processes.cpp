#include "platform/processes.h"

#include <algorithm>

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
    if (!written) return std::nullopt;
    // The system gives the executable's path with no link in it: started by that path, a process's
    // program is its executable, as resolving would find.
    if (written->native() == process.executablePath) return written;
    std::error_code ec;
    // Resolved folders name the file the path written names, unless the path climbs out of a folder
    // that is not there, which only resolving tells. Most processes are no program started through
    // another name: that is told by looks at files, before any folder is resolved.
    if (std::find(written->begin(), written->end(), "..") == written->end()) {
        if (!std::filesystem::exists(*written, ec) ||
            !std::filesystem::equivalent(*written, process.executablePath, ec))
            return std::nullopt;
        return withFoldersResolved(*written);
    }
    auto program = withFoldersResolved(*written);
    if (!program || !std::filesystem::equivalent(*program, process.executablePath, ec)) return std::nullopt;
    return program;
}

bool isStandInProgram(std::string_view program) {
    return program == "/bin/launchctl" || program == "/usr/bin/osascript";
}

bool mayBeSignalled(int pid, int selfPid) { return pid > 1 && pid != selfPid; }

}  // namespace stillmoor::platform
