/*
 * Tests reading a browser's UserDataDir policy from its preference property lists and turning the
 * value into a folder. readUserDataDirPolicy looks at four places in a fixed priority and returns
 * the first string value it finds. expandPolicyPathVariables replaces a fixed set of ${...}
 * variables. policyFolder expands the value, then works out dot segments on the text, refusing any
 * result that climbs above its start. The fixture writes files under a fake root and reads through
 * its fake file system.
 */
#include "app/browsers/user_data_dir_policy.h"

#include <optional>
#include <string>
#include <vector>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

using testing::binaryPropertyList;
using testing::xmlPropertyList;

std::string policyList(std::string_view value) {
    return xmlPropertyList("<dict><key>UserDataDir</key>" + std::string(value) + "</dict>");
}

class UserDataDirPolicyTest : public BrowserFixture {
protected:
    // `place` is one of "/Library/Managed Preferences", "/Library/Preferences" and the same two
    // under "/Users/tester".
    void put(const std::string& place, const std::string& contents, std::string_view domain = "com.google.Chrome") {
        // Writes the domain's plist at that place under the fixture's root.
        testing::writeFile(at(place + "/" + std::string(domain) + ".plist"), contents);
    }
    // Reads through the fixture's paths and fake file system, using the default policy constant
    // unless another is given.
    std::optional<std::string> read(UserDataDirPolicy policy = kChromeUserDataDirPolicy) {
        return readUserDataDirPolicy({paths, fileSystem}, BrowserFolders::of(paths), policy);
    }
};

TEST_F(UserDataDirPolicyTest, ComputerWideManagedFileComesFirstThenTheOthersInOrder) {
    // No file in any place gives no value.
    EXPECT_FALSE(read());
    put("/Users/tester/Library/Preferences", policyList("<string>/user/preferences</string>"));
    EXPECT_EQ(read(), "/user/preferences");
    put("/Users/tester/Library/Managed Preferences", binaryPropertyList(policyList("<string>/user/managed</string>")));
    EXPECT_EQ(read(), "/user/managed");
    put("/Library/Preferences", policyList("<string>/computer/preferences</string>"));
    EXPECT_EQ(read(), "/computer/preferences");
    put("/Library/Managed Preferences", policyList("<string>/computer/managed</string>"));
    // Priority, highest first: computer managed, computer preferences, user managed, user
    // preferences; a binary list reads like an XML one.
    EXPECT_EQ(read(), "/computer/managed");
    // Each browser reads its own domain only.
    EXPECT_FALSE(read(kEdgeUserDataDirPolicy));
    put("/Library/Preferences", policyList("<string>/edge</string>"), "com.microsoft.Edge");
    EXPECT_EQ(read(kEdgeUserDataDirPolicy), "/edge");
}

TEST_F(UserDataDirPolicyTest, PlaceWithoutAStringValueIsPassedOver) {
    // Non-string values, a list without a top dictionary, a dictionary without the key and
    // unparsable text each make the reader move on to the next place.
    const std::string notAValue[] = {
        policyList("<integer>5</integer>"),
        policyList("<data>L3BhdGg=</data>"),
        policyList("<date>2024-05-01T12:00:00Z</date>"),
        policyList("<array><string>/path</string></array>"),
        xmlPropertyList("<array><string>UserDataDir</string></array>"),
        xmlPropertyList("<dict><key>Other</key><string>/path</string></dict>"),
        "not a property list",
    };
    put("/Users/tester/Library/Preferences", policyList("<string>/fallback</string>"));
    for (const auto& contents : notAValue) {
        put("/Library/Managed Preferences", contents);
        EXPECT_EQ(read(), "/fallback") << contents;
    }
    // An unreadable file is passed over too; an empty string is a value.
    put("/Library/Managed Preferences", policyList("<string/>"));
    EXPECT_EQ(read(), "");
    // A failed read of the top file falls back to the next place.
    fileSystem.fail(platform::FileOperation::read, at("/Library/Managed Preferences/com.google.Chrome.plist"));
    EXPECT_EQ(read(), "/fallback");
}

TEST(PolicyPathVariables, KnownVariablesAreReplacedLiterallyInOrder) {
    const PolicyPathVariables variables{"tester", "Test Mac", "/Users", "/Users/tester/Documents"};
    struct Case {
        const char* path;
        const char* expanded;
    };
    // Only ${user_name}, ${machine_name}, ${users} and ${documents} are replaced, at every place
    // each appears. Names are case-sensitive, and other forms such as ${home}, ~ and $HOME stay as
    // written.
    const Case cases[] = {
        {"/Data/${user_name}/${machine_name}/${user_name}", "/Data/tester/Test Mac/tester"},
        {"${users}/shared/Chrome", "/Users/shared/Chrome"},
        {"${documents}/Chrome", "/Users/tester/Documents/Chrome"},
        {"/Data/${USER_NAME}/${home}/~/$HOME", "/Data/${USER_NAME}/${home}/~/$HOME"},
        {"/plain/path", "/plain/path"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expandPolicyPathVariables(c.path, variables), c.expanded) << c.path;

    // A replacement is not searched again by its own step; later steps see it.
    EXPECT_EQ(expandPolicyPathVariables("${user_name}", {"${user_name}x", std::nullopt, "", ""}), "${user_name}x");
    EXPECT_EQ(expandPolicyPathVariables("${user_name}", {"${users}", std::nullopt, "/Users", ""}), "/Users");
    // Without a computer name the variable stays.
    EXPECT_EQ(expandPolicyPathVariables("/${machine_name}", {"tester", std::nullopt, "", ""}), "/${machine_name}");
}

TEST(PolicyFolder, DotsAreWorkedOutOnTheTextAndAFolderThatClimbsAboveItsStartIsRefused) {
    const PolicyPathVariables variables{"tester", "Test Mac", "/Users", "/Users/tester/Documents"};
    // ${documents} expands to /Users/tester/Documents, three names deep, so three ".." reach
    // /Chrome and a fourth would climb above the root and is refused. Single dots, doubled slashes
    // and a trailing slash are dropped, and a relative value may not start by climbing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/Data/${user_name}/./Chrome/", "/Data/tester/Chrome"},
        {"/Data//a/../Chrome", "/Data/Chrome"},
        {"${documents}/../../../Chrome", "/Chrome"},
        {"relative/./a", "relative/a"},
        {"", ""},
        {"/", "/"},
        {"/..", std::nullopt},
        {"/Data/../../etc", std::nullopt},
        {"${documents}/../../../../Chrome", std::nullopt},
        {"../Chrome", std::nullopt},
    };
    for (const auto& [value, folder] : cases) EXPECT_EQ(policyFolder(value, variables), folder) << value;
}

TEST_F(UserDataDirPolicyTest, VariablesStandForThisUserAndComputer) {
    session.setComputerName("Desk");
    // Users and documents come from the paths and the machine name from the session. The doubled
    // slash stays because ${documents} expands to an absolute path and expansion alone does not
    // normalise.
    EXPECT_EQ(expandPolicyPathVariables("${users}/${user_name}/${machine_name}/${documents}",
                                        PolicyPathVariables::of(paths, session)),
              "/Users/tester/Desk//Users/tester/Documents");
}

}  // namespace
}  // namespace stillmoor::browsers
