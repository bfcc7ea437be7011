/*
 * Checks privateModeDisabledByPolicy against property lists, and against a policy file written
 * under a temporary root. The fixture maps four library names to folders under that root. Each
 * PrivateModePolicy supplies a key and paths for its managed and ordinary preference files. The
 * three integer policies count only an integer 1, and firefoxPrivateModePolicy counts only a
 * boolean true. Unreadable lists are passed over for the next one, and a managed list in the
 * user's Library is not read.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/fake/fake_workspace.h"
#include "shared/private_mode_policy.h"
#include "tests/support/temp_root.h"

namespace stillmoor::shared {
namespace {

// The value is raw XML, so cases can choose integer, string, real or boolean elements.
std::string propertyList(const std::string& key, const std::string& value) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>)" +
           key + "</key>" + value + "</dict></plist>";
}

class PrivateModePolicyTest : public ::testing::Test {
protected:
    // Parent folders are made first because the root starts empty. The ofstream truncates, so a
    // second write replaces an earlier list.
    void write(const std::filesystem::path& path, const std::string& contents) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << contents;
    }
    // `library` is "local", "user", "network" or "system".
    void place(const std::string& library, std::string_view file, const std::string& contents) {
        // Local, network and system go through resolve so that they land under the temporary root,
        // while user takes home(). Any other name falls through to system.
        std::filesystem::path folder = library == "local"     ? paths_.resolve("/Library")
                                       : library == "user"    ? paths_.home() / "Library"
                                       : library == "network" ? paths_.resolve("/Network/Library")
                                                              : paths_.resolve("/System/Library");
        // Joined as text, because the file names begin with a slash, which path's operator/ would
        // treat as a new root.
        write(folder.string() + std::string(file), contents);
    }
    // Cases place files between calls and expect the answer to follow them.
    bool disabled(const PrivateModePolicy& policy) {
        return privateModeDisabledByPolicy(policy, {paths_, platform::realFileSystem(), workspace_});
    }

    // root_ must stay declared before paths_, because members are initialised in declaration order
    // and paths_ is built from root_.
    testing::TempRoot root_;
    platform::Paths paths_ = root_.paths();
    platform::FakeWorkspace workspace_;
};

// One list to write: its library, whether it goes to the managed file or the ordinary one, and its
// raw XML value.
struct PlacedList {
    std::string library;
    bool managed;
    std::string value;
};

struct PolicyCase {
    const char* name;
    std::vector<PlacedList> lists;
    bool disabled;
};

class IntegerPolicy : public PrivateModePolicyTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(IntegerPolicy, EdgeChromeAndBraveCountOnlyTheIntegerOne) {
    for (const PrivateModePolicy* policy :
         {&edgePrivateModePolicy(), &chromePrivateModePolicy(), &bravePrivateModePolicy()}) {
        // A fresh root for each policy keeps lists placed for one policy away from the next.
        // paths_ is reassigned so that place and disabled both use the fresh root.
        testing::TempRoot fresh;
        paths_ = fresh.paths();
        for (const auto& list : GetParam().lists) {
            place(list.library, list.managed ? policy->managedPreferences : policy->preferences,
                  propertyList(std::string(policy->key), list.value));
        }
        EXPECT_EQ(disabled(*policy), GetParam().disabled) << policy->key;
    }
}

// Only an integer 1 disables: 0, 2, a string, a real and a boolean do not. A managed 0 does not
// override a 1 in the user's ordinary preferences. Ordinary preferences in the local, network and
// system libraries count. Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerPolicy,
    ::testing::Values(PolicyCase{"Nowhere", {}, false},
                      PolicyCase{"ManagedOne", {{"local", true, "<integer>1</integer>"}}, true},
                      PolicyCase{"ManagedZero", {{"local", true, "<integer>0</integer>"}}, false},
                      PolicyCase{"ManagedTwo", {{"local", true, "<integer>2</integer>"}}, false},
                      PolicyCase{"TextOne", {{"local", true, "<string>1</string>"}}, false},
                      PolicyCase{"RealOne", {{"local", true, "<real>1.0</real>"}}, false},
                      PolicyCase{"BooleanTrue", {{"local", true, "<true/>"}}, false},
                      PolicyCase{"ZeroManagedOneInTheUsersPreferences",
                                 {{"local", true, "<integer>0</integer>"}, {"user", false, "<integer>1</integer>"}},
                                 true},
                      PolicyCase{"LocalPreferences", {{"local", false, "<integer>1</integer>"}}, true},
                      PolicyCase{"NetworkPreferences", {{"network", false, "<integer>1</integer>"}}, true},
                      PolicyCase{"SystemPreferences", {{"system", false, "<integer>1</integer>"}}, true},
                      PolicyCase{
                          "ManagedListInTheUsersLibraryIsNotRead", {{"user", true, "<integer>1</integer>"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrivateModePolicyTest, EachBrowserReadsItsOwnListsOnly) {
    // The same key name in the chrome managed file disables only chromePrivateModePolicy, until
    // the brave file gets a list of its own.
    place("local", "/Managed Preferences/com.google.Chrome.plist",
          propertyList("IncognitoModeAvailability", "<integer>1</integer>"));
    EXPECT_TRUE(disabled(chromePrivateModePolicy()));
    EXPECT_FALSE(disabled(edgePrivateModePolicy()));
    EXPECT_FALSE(disabled(firefoxPrivateModePolicy()));
    // Brave's key has Chrome's name, in a file of its own.
    EXPECT_FALSE(disabled(bravePrivateModePolicy()));
    place("user", "/Preferences/com.brave.browser.plist",
          propertyList("IncognitoModeAvailability", "<integer>1</integer>"));
    EXPECT_TRUE(disabled(bravePrivateModePolicy()));
}

TEST_F(PrivateModePolicyTest, AFileThatIsNoDictionaryIsPassedOverForTheNext) {
    // An empty file and a file that is not a property list are skipped instead of disabling, and a
    // system list placed afterwards still answers.
    place("local", "/Managed Preferences/com.microsoft.edgemac.plist", "");
    place("local", "/Preferences/com.microsoft.edgemac.plist", "not a property list");
    EXPECT_FALSE(disabled(edgePrivateModePolicy()));
    place("system", "/Preferences/com.microsoft.edgemac.plist",
          propertyList("InPrivateModeAvailability", "<integer>1</integer>"));
    EXPECT_TRUE(disabled(edgePrivateModePolicy()));
}

TEST_F(PrivateModePolicyTest, FirefoxCountsTheBooleanTrueOfAnyList) {
    // False and the string "true" do not count. Writing "<true/>" to the same user file replaces
    // the string.
    place("local", "/Managed Preferences/org.mozilla.firefox.plist",
          propertyList("DisablePrivateBrowsing", "<false/>"));
    EXPECT_FALSE(disabled(firefoxPrivateModePolicy()));
    place("user", "/Preferences/org.mozilla.firefox.plist",
          propertyList("DisablePrivateBrowsing", "<string>true</string>"));
    EXPECT_FALSE(disabled(firefoxPrivateModePolicy()));
    place("user", "/Preferences/org.mozilla.firefox.plist", propertyList("DisablePrivateBrowsing", "<true/>"));
    EXPECT_TRUE(disabled(firefoxPrivateModePolicy()));
}

TEST_F(PrivateModePolicyTest, FirefoxReadsThePolicyFileOfTheInstalledApplication) {
    const auto firefox = paths_.resolve("/Applications/Firefox.app");
    // The fake workspace reports where the application lives, and the policy file is read from
    // inside its bundle.
    workspace_.setApplicationPath("org.mozilla.firefox", firefox.string());
    const auto policyFile = firefox / "Contents/Resources/distribution/policy.json";
    // Only a JSON true under "policies" disables. A false, the number 1, a key at the top level or
    // malformed JSON do not.
    for (auto [contents, expected] : {std::pair{R"({"policies": {"DisablePrivateBrowsing": true}})", true},
                                      {R"({"policies": {"DisablePrivateBrowsing": false}})", false},
                                      {R"({"policies": {"DisablePrivateBrowsing": 1}})", false},
                                      {R"({"DisablePrivateBrowsing": true})", false},
                                      {R"({"policies": {"DisablePrivateBrowsing": true})", false}}) {
        write(policyFile, contents);
        EXPECT_EQ(disabled(firefoxPrivateModePolicy()), expected) << contents;
    }
    // A broken policy file leaves the property lists to answer.
    place("system", "/Preferences/org.mozilla.firefox.plist", propertyList("DisablePrivateBrowsing", "<true/>"));
    EXPECT_TRUE(disabled(firefoxPrivateModePolicy()));
}

}  // namespace
}  // namespace stillmoor::shared
