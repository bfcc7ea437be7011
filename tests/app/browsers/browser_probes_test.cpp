/*
 * Tests two browser probes. isCommandLineClean lists the user's processes with ps, passes that
 * listing to grep for the bundle, and looks for flags that switch extensions off.
 * isForceInstalledByPolicy reads a managed-preferences force-install list and counts it only from
 * a root-owned regular file. FakeProcesses scripts each command's result and records its
 * arguments. OwnedFiles replaces a file's owner while keeping its real mode.
 */
#include "app/browsers/browser_probes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_processes.h"
#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

using platform::FakeProcesses;
using platform::RunResult;

// Each case's grep output is tested with both probes. The chromium probe reacts to
// "--disable-extensions" and the gecko probe to "-safe-mode", both in any letter case. Any matched
// line naming the automation tool, anywhere in the output, makes both return true, and a last line
// without a line break is still read.
TEST(CommandLineProbe, AMarkedProcessIsTrustedOnlyWhenSomeLineMentionsPlaywright) {
    struct Case {
        const char* name;
        std::string matched;
        bool chromiumClean;
        bool geckoClean;
    };
    const std::string app = " 41 /Applications/Browser.app/Contents/MacOS/Browser";
    const Case cases[] = {
        {"plain", app + "\n", true, true},
        {"without extensions", app + " --disable-extensions\n", false, true},
        {"in capitals", app + " --DISABLE-Extensions\n", false, true},
        {"safe mode", app + " -Safe-Mode\n", true, false},
        {"automated elsewhere",
         app + " --disable-extensions\n 42 /x/Browser.app/helper --user-data-dir=/tmp/PlayWright\n", true, true},
        {"automated before the mark", " 40 playwright\n" + app + " -safe-mode\n", true, true},
        {"last line without a line break", app + "\n" + app + " --disable-extensions", false, true},
    };
    platform::FakeSession session;
    session.setLoginName("tester");
    for (const auto& c : cases) {
        FakeProcesses processes;
        processes.scriptRun("/usr/bin/grep", RunResult{0, c.matched});
        EXPECT_EQ(isCommandLineClean(processes, session, CommandLineProbe::chromium, "Browser"), c.chromiumClean)
            << c.name;
        EXPECT_EQ(isCommandLineClean(processes, session, CommandLineProbe::gecko, "Browser"), c.geckoClean) << c.name;
    }
}

TEST(CommandLineProbe, SearchesTheUsersProcessesOfTheNamedBundleAndTrustsWhatItCannotRead) {
    platform::FakeSession session;
    session.setLoginName("tester");
    FakeProcesses processes;
    processes.scriptRun("/bin/ps", RunResult{0, "1 a\n"});
    processes.scriptRun("/usr/bin/grep", RunResult{0, "1 /Google Chrome.app/x --disable-extensions\n"});
    EXPECT_FALSE(isCommandLineClean(processes, session, CommandLineProbe::chromium, "Google Chrome"));
    // ps is run for the login name with the pid and command columns. Its output becomes grep's
    // input, and the bundle name's "." is escaped inside a "/Name.app/" pattern.
    EXPECT_EQ(processes.runs(), (std::vector<FakeProcesses::Start>{
                                    {"/bin/ps", {"-u", "tester", "-o", "pid=,command="}, ""},
                                    {"/usr/bin/grep", {"/Google Chrome\\.app/"}, "1 a\n"},
                                }));

    // No run, a nonzero exit, or output that is not valid text all make the probe return true.
    const std::optional<RunResult> unreadable[] = {std::nullopt, RunResult{1, ""},
                                                   RunResult{0, "\xff --disable-extensions"}};
    for (const auto& matched : unreadable) {
        FakeProcesses fresh;
        fresh.scriptRun("/usr/bin/grep", matched);
        EXPECT_TRUE(isCommandLineClean(fresh, session, CommandLineProbe::chromium, "Google Chrome"));
    }
    FakeProcesses lister;
    lister.scriptRun("/bin/ps", std::nullopt);
    lister.scriptRun("/usr/bin/grep", RunResult{0, "1 --disable-extensions\n"});
    // When ps gives nothing, grep is never started and the result is true.
    EXPECT_TRUE(isCommandLineClean(lister, session, CommandLineProbe::chromium, "Google Chrome"));
    EXPECT_EQ(lister.runs().size(), 1u) << "the matcher is not started without a listing";

    FakeProcesses none;
    // CommandLineProbe::none returns true without starting any command.
    EXPECT_TRUE(isCommandLineClean(none, session, CommandLineProbe::none, "Orion"));
    EXPECT_TRUE(none.runs().empty());
}

// Files owned as the test says (by default by the administrator), with their real mode.
class OwnedFiles final : public platform::ForwardingFileSystem {
public:
    std::optional<platform::FileOwnership> ownership(const std::filesystem::path& path) const override {
        auto real = ForwardingFileSystem::ownership(path);
        if (!real) return real;
        auto owner = owners.find(path);
        // The owner is root (0) unless the test names another in owners; the mode and file kind
        // stay real.
        real->uid = owner == owners.end() ? 0 : owner->second;
        return real;
    }
    std::map<std::filesystem::path, unsigned> owners;
};

class ForceInstallProbe : public BrowserFixture {
protected:
    std::string forcing(const std::string& entries) {
        return testing::xmlPropertyList("<dict><key>ExtensionInstallForcelist</key><array>" + entries +
                                        "</array></dict>");
    }
    std::filesystem::path place(const std::string& library, const std::string& file, const std::string& contents) {
        auto path = at(library + "/Managed Preferences/" + file);
        testing::writeFile(path, contents);
        // Files are placed at 0644, which passes the mode rule, so each case changes only what it
        // tests.
        std::filesystem::permissions(path, std::filesystem::perms(0644));
        return path;
    }
    bool forced(const ForceInstallPolicy& policy) {
        return isForceInstalledByPolicy({paths, owned}, BrowserFolders::of(paths), policy);
    }

    OwnedFiles owned;
};

TEST_F(ForceInstallProbe, TheListNamesTheExtensionAloneOrWithItsUpdateAddress) {
    struct Case {
        const char* name;
        std::string entries;
        bool chrome;
    };
    // An entry matches when it equals the identifier exactly, or starts with it followed by ";". A
    // different case or a longer identifier fails, and a list with any non-text element is
    // rejected as a whole.
    const Case cases[] = {
        {"alone", "<string>blahkpjnmaflmmdpieeemenfnlhhimgn</string>", true},
        {"with an address", "<string>x</string><string>blahkpjnmaflmmdpieeemenfnlhhimgn;https://u.example/x</string>",
         true},
        {"other case", "<string>BLAHKPJNMAFLMMDPIEEEMENFNLHHIMGN</string>", false},
        {"longer identifier", "<string>blahkpjnmaflmmdpieeemenfnlhhimgnx</string>", false},
        {"not all texts", "<string>blahkpjnmaflmmdpieeemenfnlhhimgn</string><integer>1</integer>", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        place("/Library", "com.google.Chrome.plist", forcing(c.entries));
        place("/Library", "com.brave.browser.plist", forcing(c.entries));
        EXPECT_EQ(forced(kChromeForceInstallPolicy), c.chrome) << c.name;
        EXPECT_EQ(forced(kBraveForceInstallPolicy), c.chrome) << c.name;
    }
    place("/Library", "com.microsoft.Edge.plist", forcing("<string>blahkpjnmaflmmdpieeemenfnlhhimgn</string>"));
    // Each policy looks for its own identifier, so the Chromium identifier does not count in the
    // Edge list.
    EXPECT_FALSE(forced(kEdgeForceInstallPolicy)) << "Edge's list needs Edge's identifier";
    place("/Library", "com.microsoft.Edge.plist", forcing("<string>bdbikgehbfadfofcofmfnnhmedbheaao</string>"));
    EXPECT_TRUE(forced(kEdgeForceInstallPolicy));
}

TEST_F(ForceInstallProbe, TheUsersListIsReadWhenTheComputersHasNoMatchButOnlyAnAdministratorsFileCounts) {
    const std::string list = forcing("<string>blahkpjnmaflmmdpieeemenfnlhhimgn</string>");
    place("/Library", "com.google.Chrome.plist", testing::xmlPropertyList("<dict><key>Other</key><true/></dict>"));
    auto users = place("/Users/tester/Library", "com.google.Chrome.plist", list);
    // The computer's list has no match, so the user's list is read and counts while root owns it.
    EXPECT_TRUE(forced(kChromeForceInstallPolicy));

    owned.owners[users] = 501;
    EXPECT_FALSE(forced(kChromeForceInstallPolicy)) << "the user could have written it";
    owned.owners.erase(users);
    // A list writable by group (0664) or by others (0646) does not count.
    for (auto mode : {0664, 0646}) {
        std::filesystem::permissions(users, std::filesystem::perms(mode));
        EXPECT_FALSE(forced(kChromeForceInstallPolicy)) << std::oct << mode;
    }
    // A link is no file of the administrator's, whatever it points to.
    std::filesystem::remove(users);
    auto elsewhere = place("/Library", "elsewhere.plist", list);
    // A symbolic link does not count, even when it points to a root-owned file.
    std::filesystem::create_symlink(elsewhere, users);
    EXPECT_FALSE(forced(kChromeForceInstallPolicy));
    // Nor is the computer's list once the user owns it.
    place("/Library", "com.google.Chrome.plist", list);
    // A matching computer list counts on its own, but not once user 501 owns it.
    EXPECT_TRUE(forced(kChromeForceInstallPolicy));
    owned.owners[at("/Library/Managed Preferences/com.google.Chrome.plist")] = 501;
    EXPECT_FALSE(forced(kChromeForceInstallPolicy));
}

}  // namespace
}  // namespace stillmoor::browsers
