#pragma once

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/workspace.h"
#include "platform/workspace_observers.h"

namespace stillmoor::platform {

// Applications are bundle folders under <root>/Applications: "<Name>.app/Contents/Info.plist"
// names the bundle identifier, executable (in "Contents/MacOS") and name. A running application is
// a process of this process's user whose executable lies under the root, so nothing here can reach
// the machine's own programs. There is no front-most application and no window to hide; hide and
// openURL print a line on `console`.
class LinuxWorkspace final : public Workspace {
public:
    LinuxWorkspace(const Paths& paths, Processes& processes, std::ostream& console = std::cout);

    // A bundle's program may be a link to a program outside the root, or a script that an
    // interpreter from outside runs: such a process counts as the bundle's application when the
    // link it was started through (argv[0]) or its script (the first argument naming a file) lies
    // in the bundle; its executable path is then that link or script.
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    bool knowsFrontmostApplication() const override;

    Status hide(int pid) override;
    bool isHidden(int pid) const override;
    std::uint64_t timesHidden(int pid) const override;
    Status terminate(int pid) override;
    Status forceTerminate(int pid) override;

    Status launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) override;
    Status openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                  const std::vector<std::string>& arguments) override;
    Status openURL(const std::string& url) override;
    Status openFile(const std::filesystem::path& file) override;
    std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) const override;

    std::unique_ptr<Observation> observe(EventHandler handler) override;
    void post(const SystemEventInfo& info) override;

private:
    // The programs a process's executable stands for, as found when it was first listed as it runs:
    // the link it was started through and the script it runs are taken then, as the table takes its
    // command line and folder, so no file is looked at again for it while it runs so.
    struct StandsFor {
        std::string executablePath;
        std::vector<std::string> arguments;
        std::string workingDirectory;
        std::optional<std::filesystem::path> startedAs;  // startingProgram
        std::optional<std::filesystem::path> script;     // interpretedScript
    };

    std::optional<RunningApplication> runningApplication(int pid) const;
    // Of `process`, found at an earlier look or now, and kept in `found` for the next.
    const StandsFor& standsFor(const ProcessInfo& process, std::map<int, StandsFor>& found) const
        REQUIRES(standsForMutex_);

    Paths paths_;
    Processes& processes_;
    std::ostream& console_ GUARDED_BY(consoleMutex_);
    Mutex consoleMutex_;
    WorkspaceObservers observers_;
    mutable Mutex standsForMutex_;
    mutable std::map<int, StandsFor> standsFor_ GUARDED_BY(standsForMutex_);
};

}  // namespace stillmoor::platform
