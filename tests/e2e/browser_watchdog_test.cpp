/*
 * Checks that the agent warns once about a running browser that lacks the extension and then ends
 * it. The test stores settings with a 10-second grace period and an active block, and runs a fake
 * Opera GX bundle that sleeps for ten minutes. It then waits up to 90 seconds for the agent's
 * closing notification and requires that exactly one warning came before it.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include "platform/session.h"
#include "shared/settings.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/app_bundle.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {
namespace {

using namespace std::chrono_literals;

// Each search restarts one character past the last match, so overlapping matches count; for
// example, "aa" occurs 3 times in "aaaa".
std::size_t occurrences(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

TEST(BrowserWatchdogTest, ABrowserWithoutTheExtensionIsWarnedAboutThenEndedOnceItsGracePeriodIsOver) {
    TempRoot root;
    ASSERT_TRUE(installRoot(root.path()));
    shared::Settings settings;
    // This value shows up in the expected warning as "10 seconds".
    settings.settings.extensionGracePeriod = "10";
    shared::Block focus = shared::makeDefaultBlock();
    focus.enabled = "true";
    // The start time is in the past, so the block is already in force when the agent starts.
    focus.startTime = "2020,1,1,0,0";
    focus.web = {"blocked.example"};
    focus.lock = "randomText";
    focus.randomTextLength = "30";
    settings.blocks["Focus"] = focus;
    ASSERT_TRUE(storeSettings(root.path(), settings));

    // Opera GX reads its profile without a profile list; in a fresh home it finds no extension.
    auto executable =
        makeAppBundle(root.path() / "Applications", "Opera GX", "com.operasoftware.OperaGX", "/bin/sleep", "Opera GX");
    ChildProcess browser(executable, {"600"}, {}, root.path() / "browser.log");
    ASSERT_TRUE(browser.started());
    ChildProcess agent(blockerExecutable(), {"-agent"}, {{"STILLMOOR_ROOT", root.path().string()}},
                       root.path() / "agent.log");
    ASSERT_TRUE(agent.started());

    const std::string warning =
        "Notification: Please enable Opera GX extension!: You have 10 seconds to enable the "
        "Stillmoor Blocker extension.";
    const std::string closed =
        "Notification: Opera GX extension was disabled!: Opera GX was blocked by Stillmoor "
        "Blocker because the extension was disabled.";
    ASSERT_TRUE(pollUntil([&] { return agent.output().find(closed) != std::string::npos; }, 90s)) << agent.output();
    EXPECT_TRUE(browser.waitForExit(30s)) << "the browser still runs";

    auto output = agent.output();
    auto closedAt = output.find(closed);
    // Only the output before the closing line is searched, so any later repeats of the warning do
    // not count.
    EXPECT_EQ(occurrences(output.substr(0, closedAt), warning), 1u) << output;

    ASSERT_TRUE(agent.signal(SIGTERM));
    EXPECT_EQ(agent.waitForExit(kPatience), 0) << agent.output();
}

}  // namespace
}  // namespace stillmoor::testing
