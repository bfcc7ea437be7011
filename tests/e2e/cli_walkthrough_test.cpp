/*
 * Checks that the shell lines of the README walkthrough run unchanged on a fresh git clone,
 * against the agent that the clone's scripts/run.sh starts. walkthroughOf pulls those lines out of
 * the README, and the test clones the sources, starts the agent on this build, runs the script and
 * compares its whole output. The agent is then stopped with SIGTERM. The test is skipped when the
 * sources are not a git repository.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/agent_process.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {
namespace {

// The shell lines of the README's walkthrough block.
std::string walkthroughOf(const std::filesystem::path& readme) {
    std::ifstream file(readme);
    std::string line;
    std::string script;
    bool inside = false;
    // Only whole lines equal to a marker open or close the block, and code fence lines inside it
    // are dropped, so a README without the markers gives an empty script.
    while (std::getline(file, line)) {
        if (line == "<!-- walkthrough -->")
            inside = true;
        else if (line == "<!-- /walkthrough -->")
            inside = false;
        else if (inside && !line.starts_with("```"))
            script += line + "\n";
    }
    return script;
}

TEST(CliWalkthrough, ReadmeCommandsWorkOnAFreshCloneAgainstTheRunScriptsAgent) {
    TempRoot temp;
    const std::filesystem::path source(STILLMOOR_SOURCE_DIR);
    auto isRepository =
        runProgram("/usr/bin/env", {"git", "-C", source.string(), "rev-parse", "HEAD"}, {}, temp.path() / "git.log");
    if (isRepository.status != 0) GTEST_SKIP() << "the sources are not a git repository";

    auto clone = temp.path() / "clone";
    auto cloned = runProgram("/usr/bin/env", {"git", "clone", "--quiet", source.string(), clone.string()}, {},
                             temp.path() / "clone.log", kPatience);
    ASSERT_EQ(cloned.status, 0) << cloned.output;

    // The clone uses this build instead of building its own.
    ChildProcess agent("/bin/bash", {(clone / "scripts" / "run.sh").string()},
                       {{"STILLMOOR_BUILD_DIR", STILLMOOR_BINARY_DIR}, {"STILLMOOR_ROOT", ""}}, temp.path() / "run.log",
                       clone);
    ASSERT_TRUE(agent.started());
    // The walkthrough only runs once the agent prints its running line, so that the client
    // commands find an agent.
    ASSERT_TRUE(pollUntil([&] { return agent.output().find("Stillmoor Blocker agent running") != std::string::npos; },
                          kPatience))
        << agent.output();
    EXPECT_NE(agent.output().find("Stillmoor root: " + (clone / "run-root").string()), std::string::npos)
        << agent.output();

    auto script = walkthroughOf(clone / "README.md");
    // This fails early, showing the script, if the markers or the -status step are gone.
    ASSERT_NE(script.find("-status Work"), std::string::npos) << script;
    // Because of -e, bash stops at the first failing command and returns a nonzero status.
    auto run = runProgram("/bin/bash", {"-e", "-c", script}, {{"STILLMOOR_ROOT", ""}}, temp.path() / "walk.log",
                          kPatience, clone);
    EXPECT_EQ(run.status, 0);
    // The output is matched byte for byte, including the bold green escape codes around the list
    // headers.
    EXPECT_EQ(run.output,
              "\n"           // -add-block
              "\n"           // -add
              "\n"           // -start
              "Enabled\n\n"  // -status
              "\033[1;32mWebsite & App Blocks\033[0m\nDistractions\nWork\n\n\033[1;32mDevice Blocks\033[0m\n\n"
              "\n"              // -stop
              "Disabled\n\n");  // -status

    ASSERT_TRUE(agent.signal(SIGTERM));
    EXPECT_EQ(agent.waitForExit(kPatience), 0) << agent.output();
}

}  // namespace
}  // namespace stillmoor::testing
