/*
 * Builds the agent's standard folders from the platform's paths, and refreshes the held set from a
 * new build on the main queue. Desktop and Library are joined under home; the two system folders
 * come from resolving absolute paths. A refresh replaces only non-empty answers and leaves home as
 * it was.
 */
#include "app/shell/standard_directories.h"

#include "app/shell/shell_state.h"
#include "platform/dispatch.h"

namespace stillmoor::shell {

StandardDirectories StandardDirectories::of(const platform::Paths& paths) {
    StandardDirectories directories;
    directories.home = paths.home();
    directories.desktop = directories.home / "Desktop";
    directories.library = directories.home / "Library";
    directories.applicationSupport = paths.resolve("/Library/Application Support");
    directories.applications = paths.resolve("/Applications");
    return directories;
}

void resolveStandardDirectories(ShellState& state) {
    platform::assertOnMainQueue();
    // The root stands for the whole machine here, so the system's answer is the root's folders.
    auto found = StandardDirectories::of(state.agent.platform.paths);
    auto& directories = state.directories;
    // An empty answer keeps the previous value rather than blanking the folder.
    auto keep = [](std::filesystem::path& variable, const std::filesystem::path& answer) {
        if (!answer.empty()) variable = answer;
    };
    keep(directories.applicationSupport, found.applicationSupport);
    keep(directories.applications, found.applications);
    keep(directories.desktop, found.desktop);
    keep(directories.library, found.library);
}

}  // namespace stillmoor::shell
