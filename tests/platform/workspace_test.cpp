/*
 * Checks how LinuxWorkspace decides which processes are bundle applications and what it does to
 * them, first against a FakeProcesses table over a temporary root and then against real processes
 * started through LinuxProcesses. ScriptedMachine builds bundles under the canonical root and a
 * process table; each scripted test then compares runningApplications, sent signals or console
 * text with exact expectations. The real-process tests launch bundles, poll until the processes
 * appear, and kill them from local destructors so a failed assertion leaves nothing running.
 * Lookup of a bundle by identifier and the lifetime of observations are checked on their own.
 */
#include "platform/workspace.h"

#include <plist/plist.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fake/fake_processes.h"
#include "platform/linux/linux_processes.h"
#include "platform/linux/linux_workspace.h"
#include "tests/support/app_bundle.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

namespace fs = std::filesystem;
using testing::pollUntil;

// Serializes string entries as a binary property list into bundle/Contents/Info.plist; the output
// stream truncates, so any plist already at that path is replaced.
void writeBinaryInfoPlist(const fs::path& bundle, const std::map<std::string, std::string>& entries) {
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : entries) plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    char* bytes = nullptr;
    uint32_t length = 0;
    // plist_to_bin allocates the buffer it returns, which is why it is released with std::free and
    // the dictionary separately with plist_free.
    plist_to_bin(dict, &bytes, &length);
    fs::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents" / "Info.plist", std::ios::binary).write(bytes, length);
    std::free(bytes);
    plist_free(dict);
}

// A scripted process table over a real root: this process (4242) and user 501 own most entries.
struct ScriptedMachine {
    testing::TempRoot root;
    // The canonical form of the root is used to build expected paths, so they compare equal to the
    // resolved paths the workspace reports even when the temporary directory lies behind a
    // symlink.
    fs::path r = fs::canonical(root.path());
    FakeProcesses processes;
    std::ostringstream console;
    // The workspace holds the paths, the process table and the console stream, so it is declared
    // after them: members are built in declaration order and destroyed in reverse, so all three
    // outlive it.
    LinuxWorkspace workspace{root.paths(), processes, console};

    ScriptedMachine() {
        // Editor is made with an empty identifier, and its plist is then replaced, so its
        // identifier and its name "Editor Pro", which differs from the folder name, can only come
        // from the binary plist.
        testing::makeAppBundle(r / "Applications", "Editor", "", "/bin/true", "editor");
        writeBinaryInfoPlist(r / "Applications/Editor.app", {{"CFBundleIdentifier", "com.example.Editor"},
                                                             {"CFBundleName", "Editor Pro"},
                                                             {"CFBundleExecutable", "editor"}});
        // Inner lies inside Outer's bundle; pid 14 is expected to belong to the innermost bundle,
        // Inner.app, not to Outer.app.
        testing::makeAppBundle(r / "Applications/Outer.app/Contents/Helpers", "Inner", "com.example.inner", "/bin/true",
                               "inner");
        // Bare has no Info.plist and no real executable, so pid 17 is listed with an empty
        // identifier and the folder's name.
        fs::create_directories(r / "Applications/Bare.app/Contents/MacOS");
        // Only pids 10, 14, 15 and 17 should count: 11 belongs to user 502, 12 lies outside the
        // root, 13 sits in a sibling folder whose name only begins with the root's path, 16 has no
        // executable path, and 4242 is this process.
        processes.setProcesses({
            {4242, 501, "me", "/usr/local/bin/agent", {}, {}},
            {10, 501, "me", (r / "Applications/Editor.app/Contents/MacOS/editor").string(), {}, {}},
            {11, 502, "other", (r / "Applications/Editor.app/Contents/MacOS/editor").string(), {}, {}},
            {12, 501, "me", "/usr/bin/sleep", {}, {}},
            {13, 501, "me", r.string() + "-sibling/tool", {}, {}},
            {14,
             501,
             "me",
             (r / "Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner").string(),
             {},
             {}},
            {15, 501, "me", (r / "opt/tool").string(), {}, {}},
            {16, 501, "me", "", {}, {}},
            {17, 501, "me", (r / "Applications/Bare.app/Contents/MacOS/x").string(), {}, {}},
        });
    }
};

TEST(Workspace, RunningApplicationsAreThisUsersProcessesUnderTheRoot) {
    ScriptedMachine machine;
    auto& r = machine.r;
    // Pid 15 lies under the root but in no bundle, so it is listed with its file name and an empty
    // bundle path; entries are expected in ascending pid order.
    std::vector<RunningApplication> expected = {
        {10, "com.example.Editor", "Editor Pro", (r / "Applications/Editor.app").string(),
         (r / "Applications/Editor.app/Contents/MacOS/editor").string()},
        {14, "com.example.inner", "Inner", (r / "Applications/Outer.app/Contents/Helpers/Inner.app").string(),
         (r / "Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner").string()},
        {15, "", "tool", "", (r / "opt/tool").string()},
        {17, "", "Bare", (r / "Applications/Bare.app").string(),
         (r / "Applications/Bare.app/Contents/MacOS/x").string()},
    };
    EXPECT_EQ(machine.workspace.runningApplications(), expected);
    EXPECT_FALSE(machine.workspace.frontmostApplication());
}

TEST(Workspace, ProgramsStartedThroughALinkOrRunAsAScriptBelongToTheirBundle) {
    ScriptedMachine machine;
    auto& r = machine.r;
    auto macOS = r / "Applications/Scripted.app/Contents/MacOS";
    testing::makeAppBundle(r / "Applications", "Scripted", "com.example.scripted", "/bin/true", "run");
    testing::makeAppBundle(r / "Applications", "Linked", "com.example.linked", "/bin/true", "unused");
    fs::create_symlink("/bin/sleep", r / "Applications/Linked.app/Contents/MacOS/Linked");
    fs::create_directories(r / "opt");
    std::ofstream(r / "opt/helper.pl") << "1;\n";
    const auto script = (macOS / "run").string();
    const auto link = (r / "Applications/Linked.app/Contents/MacOS/Linked").string();
    // The entries carry the resolved /bin/sleep as the running executable; the link's own path
    // appears only in the arguments, so membership must come from argv[0].
    const auto sleep = fs::canonical("/bin/sleep").string();
    // 21 and 22 give relative script paths that resolve only against the working directory in the
    // last field; 24 gives a bare argv[0] resolved the same way; 23 starts sleep through the
    // link's absolute path.
    machine.processes.setProcesses({
        {4242, 501, "me", "/usr/local/bin/agent", {}, {}},
        {20, 501, "me", "/usr/bin/perl", {"/usr/bin/perl", script, "--verbose"}, {}},
        {21, 501, "me", "/usr/bin/dash", {"/bin/sh", "-e", "./run"}, macOS.string()},
        {22, 501, "me", "/usr/bin/dash", {"sh", "../MacOS/./run"}, macOS.string()},
        {23, 501, "me", sleep, {link, "300"}, {}},
        {24, 501, "me", sleep, {"Linked", "300"}, (r / "Applications/Linked.app/Contents/MacOS").string()},
        // Through a folder that is not there, which resolving the path passes over.
        {25, 501, "me", sleep, {(r / "Applications/Linked.app/Contents/gone/../MacOS/Linked").string()}, {}},
        // Not theirs: the first argument naming a file is another; argv[0] names another program;
        // a relative script without a known working directory; another user.
        {30, 501, "me", "/usr/bin/perl", {"perl", (r / "opt/helper.pl").string(), script}, {}},
        {31, 501, "me", sleep, {(r / "Applications/Editor.app/Contents/MacOS/editor").string()}, {}},
        {32, 501, "me", "/usr/bin/dash", {"sh", "./run"}, {}},
        {33, 502, "other", "/usr/bin/perl", {"perl", script}, {}},
        {34, 501, "me", "/usr/bin/perl", {"perl", "-e", "1", "--", r.string()}, {}},
    });

    // Each expected entry reports the script or the link as its executable path, never the
    // interpreter or the link's target.
    std::vector<RunningApplication> expected;
    for (int pid : {20, 21, 22})
        expected.push_back(
            {pid, "com.example.scripted", "Scripted", (r / "Applications/Scripted.app").string(), script});
    for (int pid : {23, 24, 25})
        expected.push_back({pid, "com.example.linked", "Linked", (r / "Applications/Linked.app").string(), link});
    EXPECT_EQ(machine.workspace.runningApplications(), expected);
}

// The link a program was started through and the script it runs are taken as they were when the
// process was first listed as it runs: taking the link or the script away after the start leaves it
// its bundle's, and a process that runs another program since (another command line under its pid)
// is looked at afresh.
TEST(Workspace, ALinkOrScriptTakenAwayAfterTheStartLeavesTheProcessItsBundles) {
    ScriptedMachine machine;
    auto& r = machine.r;
    testing::makeAppBundle(r / "Applications", "Scripted", "com.example.scripted", "/bin/true", "run");
    testing::makeAppBundle(r / "Applications", "Linked", "com.example.linked", "/bin/true", "unused");
    const auto link = r / "Applications/Linked.app/Contents/MacOS/Linked";
    fs::create_symlink("/bin/sleep", link);
    const auto script = (r / "Applications/Scripted.app/Contents/MacOS/run").string();
    const auto sleep = fs::canonical("/bin/sleep").string();
    const ProcessInfo agent{4242, 501, "me", "/usr/local/bin/agent", {}, {}};
    const ProcessInfo linked{23, 501, "me", sleep, {link.string(), "300"}, {}};
    const ProcessInfo scripted{20, 501, "me", "/usr/bin/perl", {"perl", script}, {}};
    machine.processes.setProcesses({agent, scripted, linked});
    const std::vector<RunningApplication> expected = {
        {20, "com.example.scripted", "Scripted", (r / "Applications/Scripted.app").string(), script},
        {23, "com.example.linked", "Linked", (r / "Applications/Linked.app").string(), link.string()},
    };
    // ASSERT, since the later steps depend on this first listing having recorded the link and the
    // script.
    ASSERT_EQ(machine.workspace.runningApplications(), expected);

    fs::remove(link);
    fs::remove(script);
    // With both files deleted the same two processes are still listed, so membership decided at
    // the first listing is kept for as long as the command line stays the same.
    EXPECT_EQ(machine.workspace.runningApplications(), expected);

    // Their pids now another program's, started through the same names, which are no longer there.
    auto again = linked;
    // Only the last argument changes and the pid stays 23; a different command line under the same
    // pid is judged afresh, and as the link and script are gone neither process is listed.
    again.arguments.back() = "600";
    auto other = scripted;
    other.arguments.push_back("-w");
    machine.processes.setProcesses({agent, other, again});
    EXPECT_EQ(machine.workspace.runningApplications(), std::vector<RunningApplication>{});
}

// `tail -f` on a browser's Info.plist, and a script given a bundle's file, were once ended as the
// bundle's application.
TEST(Workspace, AScriptCountsOnlyAsTheFirstArgumentThatIsNoOptionOfAKnownInterpreter) {
    ScriptedMachine machine;
    auto& r = machine.r;
    testing::makeAppBundle(r / "Applications", "Scripted", "com.example.scripted", "/bin/true", "run");
    fs::create_directories(r / "opt");
    std::ofstream(r / "opt/helper.py") << "pass\n";
    const auto script = (r / "Applications/Scripted.app/Contents/MacOS/run").string();
    const auto helper = (r / "opt/helper.py").string();
    // Options that take a value are skipped together with it: -W ignore, -o pipefail, +O extglob,
    // -I and its path, and --import y; an inline value such as --require=x is one word, and --
    // ends the options.
    machine.processes.setProcesses({
        {4242, 501, "me", "/usr/local/bin/agent", {}, {}},
        {40, 501, "me", "/usr/bin/python3.11", {"python3", "-u", "-W", "ignore", script}, {}},
        {41, 501, "me", "/usr/bin/bash", {"bash", "-o", "pipefail", "+O", "extglob", "--", script}, {}},
        {42, 501, "me", "/usr/bin/perl5.36", {"perl", "-I", r.string(), "-w", script}, {}},
        {43, 501, "me", "/usr/bin/node", {"node", "--require=x", "--import", "y", script}, {}},
        // Not scripts: another program's files; code or a module given instead; the standard input;
        // a first script that lies elsewhere; a name that only begins like an interpreter's.
        {50, 501, "me", "/usr/bin/tail", {"tail", "-f", script}, {}},
        {51, 501, "me", "/usr/bin/python3.11", {"python3", "-c", "pass", script}, {}},
        {52, 501, "me", "/usr/bin/python3.11", {"python3", "-Bm", "http.server", script}, {}},
        {53, 501, "me", "/usr/bin/perl", {"perl", "-e", "1", script}, {}},
        {54, 501, "me", "/usr/bin/ruby3.1", {"ruby", "-e", "sleep", script}, {}},
        {55, 501, "me", "/usr/bin/node", {"node", "--eval", "1", script}, {}},
        {56, 501, "me", "/usr/bin/dash", {"sh", "-c", "sleep 9", script}, {}},
        {57, 501, "me", "/usr/bin/bash", {"bash", "-s", script}, {}},
        {58, 501, "me", "/usr/bin/python3.11", {"python3", "-", script}, {}},
        {59, 501, "me", "/usr/bin/python3.11", {"python3", helper, script}, {}},
        {60, 501, "me", "/usr/bin/pythonista", {"pythonista", script}, {}},
    });

    std::vector<RunningApplication> expected;
    const auto bundle = (r / "Applications/Scripted.app").string();
    for (int pid : {40, 41, 42, 43}) expected.push_back({pid, "com.example.scripted", "Scripted", bundle, script});
    EXPECT_EQ(machine.workspace.runningApplications(), expected);
}

TEST(Workspace, RequestsReachOnlyRunningApplications) {
    ScriptedMachine machine;
    auto& workspace = machine.workspace;
    // Pid 10 is this user's Editor; terminate sends SIGTERM and forceTerminate sends SIGKILL, as
    // the signal list checked below shows.
    EXPECT_TRUE(workspace.terminate(10));
    EXPECT_TRUE(workspace.forceTerminate(10));
    // Reached, but nothing here can hide it.
    EXPECT_FALSE(workspace.hide(14));
    // None of these is a running application here: another user's process, one outside the root,
    // one in a sibling folder, one with no path, this process itself, and a pid that is not in the
    // table.
    for (int pid : {11, 12, 13, 16, 4242, 99}) {
        EXPECT_FALSE(workspace.terminate(pid)) << pid;
        EXPECT_FALSE(workspace.forceTerminate(pid)) << pid;
        EXPECT_FALSE(workspace.hide(pid)) << pid;
    }
    // Exactly two signals, both to pid 10, so no pid in the loop was signalled.
    EXPECT_EQ(machine.processes.signals(), (std::vector<FakeProcesses::SentSignal>{{10, SIGTERM}, {10, SIGKILL}}));

    EXPECT_TRUE(workspace.openURL("https://example.com/support/extensions/mac/chrome/"));
    // Without a desktop no application opens a file.
    EXPECT_FALSE(workspace.openFile("/run/user/1000/page.html"));
    // The console holds only the hide of 14 and the opened address: the failed requests in the
    // loop and openFile write nothing.
    EXPECT_EQ(machine.console.str(),
              "[workspace] hide Inner (pid 14): no window to hide here\n"
              "[workspace] open https://example.com/support/extensions/mac/chrome/\n");
}

TEST(Workspace, ApplicationIsFoundByBundleIdentifierInAnyLetterCase) {
    testing::TempRoot root;
    auto applications = root.paths().resolve("/Applications");
    testing::makeAppBundle(applications, "Alpha", "com.example.alpha", "/bin/true");
    testing::makeAppBundle(applications / "Utilities", "Beta", "com.example.Beta", "/bin/true");
    FakeProcesses processes;
    LinuxWorkspace workspace(root.paths(), processes);

    // Lookup ignores letter case and also finds bundles one folder down, in Utilities; an empty
    // identifier finds nothing.
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {"com.example.alpha", applications / "Alpha.app"},
        {"COM.EXAMPLE.BETA", applications / "Utilities/Beta.app"},
        {"com.example.gamma", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [identifier, path] : cases) {
        auto found = workspace.applicationPathForBundleIdentifier(identifier);
        EXPECT_EQ(found ? std::optional<fs::path>(*found) : std::nullopt, path) << identifier;
    }

    testing::TempRoot empty;
    // A root with no Applications folder finds nothing rather than failing.
    EXPECT_FALSE(LinuxWorkspace(empty.paths(), processes).applicationPathForBundleIdentifier("com.example.alpha"));
}

TEST(Workspace, LaunchedApplicationRunsItsBundleExecutableWithArguments) {
    testing::TempRoot root;
    auto bundle = root.paths().resolve("/Applications/Toucher.app");
    testing::makeAppBundle(bundle.parent_path(), "Toucher", "com.example.toucher", "/usr/bin/touch", "Toucher");
    LinuxProcesses processes;
    LinuxWorkspace workspace(root.paths(), processes);

    // The file name holds spaces and quotes, so its creation shows the argument reaches the
    // program as one word.
    auto made = root.path() / "made by \"launch\"";
    EXPECT_TRUE(workspace.launchApplication(bundle.string(), {made.string()}));
    EXPECT_TRUE(pollUntil([&] { return fs::exists(made); }));
    // A bundle that does not exist and a plain program that is no bundle are both refused.
    EXPECT_FALSE(workspace.launchApplication((root.path() / "Applications/Missing.app").string(), {}));
    EXPECT_FALSE(workspace.launchApplication("/usr/bin/touch", {made.string()}));

    // Opening an address starts the application with its arguments, then the address.
    auto argument = root.path() / "argument";
    auto address = root.path() / "address";
    // The application gets its own arguments first and the address last, so touch creates both
    // files.
    EXPECT_TRUE(workspace.openURLWithApplication(address.string(), bundle.string(), {argument.string()}));
    EXPECT_TRUE(pollUntil([&] { return fs::exists(argument) && fs::exists(address); }));
}

TEST(Workspace, RealApplicationIsListedAndEndedWhileOutsideProgramIsUntouchable) {
    testing::TempRoot root;
    auto bundle = root.paths().resolve("/Applications/Sleeper.app");
    auto executable =
        testing::makeAppBundle(bundle.parent_path(), "Sleeper", "com.example.sleeper", "/bin/sleep", "Sleeper");
    LinuxProcesses processes;
    LinuxWorkspace workspace(root.paths(), processes);
    ASSERT_TRUE(workspace.launchApplication(bundle.string(), {"300"}));
    // A second sleep outside any bundle, told apart by its argument 301.
    ASSERT_TRUE(processes.spawn("/bin/sleep", {"301"}));

    std::optional<RunningApplication> sleeper;
    std::optional<int> outside;
    // Launching returns before the process shows up, so the loop polls until both the application
    // and the outside process are seen.
    ASSERT_TRUE(pollUntil([&] {
        for (const auto& app : workspace.runningApplications()) {
            if (app.executablePath == executable.string()) sleeper = app;
        }
        for (const auto& process : processes.list()) {
            if (process.arguments == std::vector<std::string>{"/bin/sleep", "301"}) outside = process.pid;
        }
        return sleeper && outside;
    }));
    // The destructors kill both processes when the test ends, even after a failed expectation.
    struct KillAtEnd {
        int pid;
        ~KillAtEnd() { ::kill(pid, SIGKILL); }
    } cleanOutside{*outside}, cleanSleeper{sleeper->pid};

    EXPECT_EQ(sleeper->bundleIdentifier, "com.example.sleeper");
    // The reported bundle path is resolved, so it is compared with the canonical bundle.
    EXPECT_EQ(fs::path(sleeper->bundlePath), fs::canonical(bundle));
    for (const auto& app : workspace.runningApplications()) EXPECT_NE(app.pid, *outside);

    // The outside sleep is refused and stays alive, while the application's sleep is killed.
    EXPECT_FALSE(workspace.forceTerminate(*outside));
    EXPECT_TRUE(workspace.forceTerminate(sleeper->pid));
    EXPECT_TRUE(pollUntil([&] { return !fs::exists("/proc/" + std::to_string(sleeper->pid)); }));
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(*outside)));
}

TEST(Workspace, RealScriptAndLinkedProgramsOfBundlesAreListedAndEnded) {
    testing::TempRoot root;
    auto applications = root.paths().resolve("/Applications");
    // A script run by an interpreter from outside the root, and a link to a program outside it.
    auto script = testing::makeAppBundle(applications, "Waiter", "com.example.waiter", "/bin/true", "Waiter");
    // The bundle executable is replaced by a perl script and made executable for its owner, so the
    // process that runs is the interpreter.
    std::ofstream(script, std::ios::trunc) << "#!/usr/bin/perl\nsleep 300;\n";
    fs::permissions(script, fs::perms::owner_all);
    auto link = testing::makeAppBundle(applications, "Napper", "com.example.napper", "/bin/true", "Napper");
    fs::remove(link);
    // The executable becomes a link to /bin/sleep, so the running program lies outside the root.
    fs::create_symlink("/bin/sleep", link);
    LinuxProcesses processes;
    LinuxWorkspace workspace(root.paths(), processes);
    ASSERT_TRUE(workspace.launchApplication((applications / "Waiter.app").string(), {}));
    ASSERT_TRUE(workspace.launchApplication((applications / "Napper.app").string(), {"300"}));

    std::map<std::string, RunningApplication> found;
    ASSERT_TRUE(pollUntil([&] {
        // emplace keeps the first entry seen for each identifier, so later polls do not replace
        // it.
        for (const auto& app : workspace.runningApplications()) found.emplace(app.bundleIdentifier, app);
        return found.contains("com.example.waiter") && found.contains("com.example.napper");
    }));
    const auto waiter = found.at("com.example.waiter");
    const auto napper = found.at("com.example.napper");
    struct KillAtEnd {
        int pid;
        ~KillAtEnd() { ::kill(pid, SIGKILL); }
    } cleanWaiter{waiter.pid}, cleanNapper{napper.pid};

    // The reported executables are the script and the link, not perl or sleep.
    EXPECT_EQ(fs::path(waiter.executablePath), script);
    EXPECT_EQ(fs::path(napper.executablePath), link);
    for (const auto& app : {waiter, napper}) {
        EXPECT_TRUE(workspace.forceTerminate(app.pid)) << app.name;
        EXPECT_TRUE(pollUntil([&] { return !fs::exists("/proc/" + std::to_string(app.pid)); })) << app.name;
    }
}

TEST(Workspace, PostedEventsReachObserversUntilTheirObservationEnds) {
    testing::TempRoot root;
    FakeProcesses processes;
    auto workspace = std::make_unique<LinuxWorkspace>(root.paths(), processes);
    std::vector<std::string> seen;
    // Each handler records the event as its integer value; the expected strings hold those values
    // for the first two posts.
    auto first = workspace->observe(
        [&](const SystemEventInfo& info) { seen.push_back("first " + std::to_string(static_cast<int>(info.event))); });
    std::unique_ptr<Workspace::Observation> once;
    once = workspace->observe([&](const SystemEventInfo&) {
        seen.push_back("once");
        // Dropping its own observation inside the handler takes effect at once: "once" appears a
        // single time, for the first post.
        once.reset();  // ending its own observation from inside the handler
    });

    workspace->post({SystemEvent::willPowerOff, std::nullopt});
    workspace->post({SystemEvent::didWake, std::nullopt});
    // After first is reset, the willSleep post reaches no handler, so seen ends with three
    // entries.
    first.reset();
    workspace->post({SystemEvent::willSleep, std::nullopt});
    EXPECT_EQ(seen, (std::vector<std::string>{"first 2", "once", "first 1"}));

    auto late = workspace->observe([](const SystemEventInfo&) {});
    workspace.reset();
    // The observation is destroyed after the workspace; this has to work without touching the
    // destroyed workspace.
    late.reset();  // may outlive the workspace
}

}  // namespace
}  // namespace stillmoor::platform
