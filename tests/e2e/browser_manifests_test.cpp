/*
 * End-to-end check that the agent, started as a child process against a temporary root with two
 * app bundles installed, writes a native messaging manifest for each browser it finds. The test
 * waits for the agent's running line, then compares each manifest byte for byte, checks that the
 * relay each one names exists and can be run, checks the file and folder modes, and finally stops
 * the agent with SIGTERM. The fixture sets the umask to 022 for the test and restores the old one
 * afterwards.
 */
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/session.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/app_bundle.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as bytes, so the comparisons below see every tab and newline exactly.
std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Keeps only the permission bits, so a result compares directly against values such as 0644.
unsigned mode(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask); }

class BrowserManifestsTest : public ::testing::Test {
protected:
    // Folders the agent makes are 0755 under the usual mask.
    void SetUp() override { oldUmask_ = ::umask(022); }
    void TearDown() override { ::umask(oldUmask_); }

    TempRoot root;

private:
    // Holds the mask that was in force before SetUp, so TearDown can put it back.
    mode_t oldUmask_ = 0;
};

TEST_F(BrowserManifestsTest, AgentGivesEveryInstalledBrowserAManifestNamingItsRelayAtStartUp) {
    ASSERT_TRUE(installRoot(root.path()));
    makeAppBundle(root.path() / "Applications", "Google Chrome", "com.google.Chrome", "/bin/true", "Google Chrome");
    makeAppBundle(root.path() / "Applications", "Firefox", "org.mozilla.firefox", "/bin/true", "firefox");

    ChildProcess agent(blockerExecutable(), {"-agent"}, {{"STILLMOOR_ROOT", root.path().string()}},
                       root.path() / "agent.log");
    ASSERT_TRUE(agent.started());
    ASSERT_TRUE(pollUntil([&] { return agent.output().find("Stillmoor Blocker agent running") != std::string::npos; }))
        << agent.output();

    // The manifests go under the login user's home inside the temporary root, not the real home.
    const auto support = root.paths(platform::currentLoginName()).home() / "Library" / "Application Support";
    const auto chrome = support / "Google" / "Chrome" / "NativeMessagingHosts" / "com.stillmoor.stillmoor.json";
    const auto mozilla = support / "Mozilla" / "NativeMessagingHosts" / "com.stillmoor.stillmoor.json";
    ASSERT_TRUE(fs::exists(chrome));
    ASSERT_TRUE(fs::exists(mozilla));

    // The relays sit in the root's own Library, apart from the user's home folder.
    const std::string relays = (root.path() / "Library" / "Application Support" / "Stillmoor").string();
    // The Chrome manifest lists allowed_origins and the Firefox one lists allowed_extensions; both
    // are indented with tabs and have no trailing newline.
    EXPECT_EQ(contents(chrome),
              "{\n\t\"name\": \"com.stillmoor.stillmoor\",\n\t\"description\": \"Stillmoor\",\n\t\"path\": \"" +
                  relays +
                  "/BlinkRelay\",\n\t\"type\": \"stdio\",\n\t\"allowed_origins\": [\n"
                  "\t\t\"chrome-extension://blahkpjnmaflmmdpieeemenfnlhhimgn/\",\n"
                  "\t\t\"chrome-extension://oaooambkoboajajllliapfebnifainhe/\"\n\t]\n}");
    EXPECT_EQ(contents(mozilla),
              "{\n\t\"name\": \"com.stillmoor.stillmoor\",\n\t\"description\": \"Stillmoor\",\n\t\"path\": \"" +
                  relays +
                  "/GeckoRelay\",\n\t\"type\": \"stdio\",\n\t\"allowed_extensions\": [\n"
                  "\t\t\"extension@stillmoor.app\"\n\t]\n}");
    // What the manifests name is the installed relay a browser can start.
    for (const char* relay : {"BlinkRelay", "GeckoRelay"}) {
        auto program = fs::path(relays) / relay;
        EXPECT_TRUE(fs::exists(program)) << program;
        // The owner execute bit is enough for a browser running as that user to start the relay.
        EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }

    for (const auto& manifest : {chrome, mozilla}) {
        EXPECT_EQ(mode(manifest), 0644u) << manifest;
        // The agent made both the NativeMessagingHosts folder and the folder above it, so both get
        // the mode the umask of 022 gives.
        EXPECT_EQ(mode(manifest.parent_path()), 0755u) << manifest;
        EXPECT_EQ(mode(manifest.parent_path().parent_path()), 0755u) << manifest;
    }
    // A browser that is not installed gets nothing.
    EXPECT_FALSE(fs::exists(support / "Microsoft Edge"));

    // A SIGTERM must end the agent with exit code 0.
    ASSERT_TRUE(agent.signal(SIGTERM));
    EXPECT_EQ(agent.waitForExit(kPatience), 0) << agent.output();
}

}  // namespace
}  // namespace stillmoor::testing
