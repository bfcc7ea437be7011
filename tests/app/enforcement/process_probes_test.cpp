/*
 * Tests the process probes against scripted fake processes and, at the end, against real ones.
 * findProcess runs /bin/ps for the user's processes and pipes its output into /usr/bin/grep with
 * the pattern as the sole argument. It reports found only when grep's output is non-empty UTF-8.
 * findPaneProcess chooses its pattern by system version, and killQuickLookProcesses reads a pid
 * from each matched line and sends it signal 15, then 9. Below version 13, only the pane probe
 * runs.
 */
#include "app/enforcement/process_probes.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/fake/fake_processes.h"
#include "platform/fake/fake_session.h"
#include "tests/app/enforcement/sleeping_child.h"
#include "tests/support/temp_root.h"

namespace stillmoor::enforcement {
namespace {

using platform::FakeProcesses;
using platform::RunResult;

// ps lists user tester's processes as pid and command columns; the trailing "=" in each column
// name suppresses the header line.
const std::vector<std::string> kListing = {"-u", "tester", "-o", "pid=,command="};

class ProcessProbes : public ::testing::Test {
protected:
    FakeProcesses processes;
    platform::FakeSession session;
    std::ostringstream console;
};

// grep gets the complete ps output on its input, not a file or a second argument.
TEST_F(ProcessProbes, ListingIsFedToTheMatcherWithThePatternAsItsOnlyArgument) {
    processes.scriptRun("/bin/ps", RunResult{0, "  1 /sbin/init\n 77 /x/Library/Pane\n"});
    processes.scriptRun("/usr/bin/grep", RunResult{0, " 77 /x/Library/Pane\n"});
    EXPECT_TRUE(findProcess(processes, session, "[L]ibrary/Pane"));
    EXPECT_EQ(processes.runs(), (std::vector<FakeProcesses::Start>{
                                    {"/bin/ps", kListing, ""},
                                    {"/usr/bin/grep", {"[L]ibrary/Pane"}, "  1 /sbin/init\n 77 /x/Library/Pane\n"},
                                }));
}

struct FoundCase {
    std::string label;
    std::optional<RunResult> listing;
    std::optional<RunResult> matched;
    bool found;
};

// Traced: grep's exit status 1 still counts as found when there is output; empty output, either
// program failing to start, or a byte that is not UTF-8 counts as not found. When found, pid 31
// receives two signals.
TEST_F(ProcessProbes, AnythingButMatchingUtf8OutputIsNotFound) {
    const std::vector<FoundCase> cases = {
        {"match", RunResult{0, "31 a\n"}, RunResult{1, "31 a\n"}, true},
        {"no match", RunResult{0, "31 a\n"}, RunResult{1, ""}, false},
        {"lister not started", std::nullopt, RunResult{0, "31 a\n"}, false},
        {"matcher not started", RunResult{0, "31 a\n"}, std::nullopt, false},
        {"not UTF-8", RunResult{0, "31 a\n"}, RunResult{0, "31 \xff\n"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProcesses fresh;
        fresh.scriptRun("/bin/ps", c.listing);
        fresh.scriptRun("/usr/bin/grep", c.matched);
        EXPECT_EQ(findProcess(fresh, session, "[x]"), c.found);
        EXPECT_EQ(findPaneProcess(fresh, session, "[x]", "[y]"), c.found);
        killQuickLookProcesses(fresh, session, console);
        EXPECT_EQ(fresh.signals().size(), c.found ? 2u : 0u);
    }
}

// On 12.6, findProcess and the Quick Look kill start nothing, while the pane probe runs ps and
// then grep with "[o]ld" in place of "[n]ew".
TEST_F(ProcessProbes, BeforeVersion13OnlyThePaneProbeRunsWithItsOldPattern) {
    session.setSystemVersion({12, 6, 0});
    processes.scriptRun("/usr/bin/grep", RunResult{0, "5 x\n"});
    EXPECT_FALSE(findProcess(processes, session, "[n]ew"));
    killQuickLookProcesses(processes, session, console);
    EXPECT_TRUE(processes.runs().empty());
    EXPECT_TRUE(findPaneProcess(processes, session, "[n]ew", "[o]ld"));
    ASSERT_EQ(processes.runs().size(), 2u);
    EXPECT_EQ(processes.runs()[1].arguments, std::vector<std::string>{"[o]ld"});
    EXPECT_TRUE(processes.signals().empty());
}

// A line is read when its first whitespace-separated field is a signed number: "\t13\tb" and "+15
// c" give 13 and 15, while "name 14" and the blank line give nothing. Each kept pid gets 15 and
// then 9, in listing order.
TEST_F(ProcessProbes, QuickLookProcessesGetTerminateThenKillInListingOrder) {
    processes.scriptRun("/usr/bin/grep",
                        RunResult{0,
                                  "  12 /S/Library/Frameworks/QuickLookUI.framework/a\n\t13\tb\nname 14\n+15 c\n"
                                  "-7 d\n0 e\n99999999999 f\n\n"});
    killQuickLookProcesses(processes, session, console);
    EXPECT_EQ(processes.runs().back().arguments, std::vector<std::string>{std::string(kQuickLookPattern)});
    // 0 and -7 read as numbers but are refused by the platform layer; the oversized one is skipped.
    EXPECT_EQ(processes.signals(),
              (std::vector<FakeProcesses::SentSignal>{{12, 15}, {12, 9}, {13, 15}, {13, 9}, {15, 15}, {15, 9}}));
    EXPECT_EQ(console.str(),
              "Error ending Quick Look (pid -7): process -7 is never signalled\n"
              "Error ending Quick Look (pid 0): process 0 is never signalled\n");
}

// Copies of a sleep program are started under paths that the probes' patterns match or miss, so
// that real ps and grep output decide which processes are found and which are ended.
TEST(ProcessProbesOnThisMachine, RealListingFindsAndEndsOnlyMatchingProcesses) {
    testing::TempRoot root;
    platform::FakeSession session;
    session.setLoginName(platform::currentLoginName());
    auto& processes = platform::realProcesses();

    SleepingChild pane(copySleepProgram(root.path() / "System/Library/ExtensionKit/Extensions/DateAndTime/worker"));
    SleepingChild quickLook(
        copySleepProgram(root.path() / "System/Library/Frameworks/QuickLookUI.framework/Versions/A/viewer"));
    SleepingChild bystander(copySleepProgram(root.path() / "System/Library/Frameworks/Other.framework/viewer"));

    EXPECT_TRUE(findProcess(processes, session, "[L]ibrary/ExtensionKit/Extensions/DateAndTime"));
    EXPECT_FALSE(findProcess(processes, session, "[L]ibrary/ExtensionKit/Extensions/NoSuchPane"));

    std::ostringstream console;
    killQuickLookProcesses(processes, session, console);
    EXPECT_TRUE(quickLook.endsSoon());
    EXPECT_EQ(console.str(), "");
    EXPECT_TRUE(pane.alive());
    EXPECT_TRUE(bystander.alive());
}

}  // namespace
}  // namespace stillmoor::enforcement
