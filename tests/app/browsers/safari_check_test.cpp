/*
 * Tests checkSafariExtension, which reads Safari's version from its Info.plist and, for a version
 * that parses, the extension lists in Safari's container and profiles. It returns a status code
 * and also stores it in the browser state. The codes seen here are 1 for usable and 0 for an
 * unknown version, no entry or a switched-off entry. They are also 2 when private browsing is not
 * allowed, 5 for missing or revoked origin grants, 3 for a container list that is absent or
 * unreadable, and 4 for a profile that turns the extension off or lacks its entry. Version 16.6
 * answers from what receiveSafariExtensionState last stored instead of from the lists.
 */
#include "app/browsers/safari_check.h"

#include <string>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

using testing::binaryPropertyList;
using testing::xmlPropertyList;

const std::string kSafariData = "/Users/tester/Library/Containers/com.apple.Safari/Data/Library/Safari";
constexpr const char* kDate = "<date>2024-05-01T12:00:00Z</date>";

std::string version(std::string_view text) {
    return "<dict><key>CFBundleShortVersionString</key><string>" + std::string(text) + "</string></dict>";
}

// An extension list whose entry for the product holds `members`.
std::string listWith(std::string_view members) {
    // The entry is found under this exact key, and `members` become the dictionary the check
    // reads.
    return xmlPropertyList("<dict><key>com.stillmoorhq.blocker-safari-ext (QZ7R4MK2XT)</key><dict>" +
                           std::string(members) + "</dict></dict>");
}

// Both the http and the https wildcard origin must be granted, each with a date value; one
// missing, or one without a date, gives 5.
const std::string kGranted = std::string("<key>GrantedPermissionOrigins</key><dict><key>http://*/*</key>") + kDate +
                             "<key>https://*/*</key>" + kDate + "</dict>";
// The three members that together give code 1.
const std::string kUsableEntry = "<key>Enabled</key><true/><key>AllowInPrivateBrowsing</key><true/>" + kGranted;

class SafariCheckTest : public BrowserFixture {
protected:
    void container(const std::string& contents) {
        testing::writeFile(at(kSafariData + "/AppExtensions/Extensions.plist"), contents);
    }
    void profileList(const std::string& profile, const std::string& contents) {
        testing::writeFile(at(kSafariData + "/Profiles/" + profile + "/AppExtensions/Extensions.plist"), contents);
    }
    // Runs the check under the state's lock and asserts that the returned code is the one left in
    // the state.
    std::int64_t check() {
        auto context = environment();
        return state.withLock([&](BrowserStateData& data) {
            auto status = checkSafariExtension(context, data);
            EXPECT_EQ(data.safariExtensionStatus, status);
            return status;
        });
    }
};

TEST_F(SafariCheckTest, ContainerListDecidesInTheOrderOfItsTests) {
    install("com.apple.Safari", version("17.4.1"));
    struct Case {
        const char* name;
        std::string list;
        std::int64_t status;
    };
    // Enabled and allowed in private browsing but with no origins, the base for the code-5 cases
    // below.
    const std::string enabled = "<key>Enabled</key><true/><key>AllowInPrivateBrowsing</key><true/>";
    // The cases share one container file, each overwriting the last. The order of the tests shows
    // in the codes: an entry without a boolean Enabled true gives 0 before private browsing is
    // looked at (2), and that comes before the origins (5). A binary list reads like the XML one,
    // a non-dictionary RevokedPermissionOrigins is ignored and an empty one revokes nothing.
    const Case cases[] = {
        {"usable", listWith(kUsableEntry), 1},
        {"usable in binary form", binaryPropertyList(listWith(kUsableEntry)), 1},
        {"empty list", xmlPropertyList("<dict/>"), 0},
        {"other extensions only",
         xmlPropertyList("<dict><key>other (X)</key><dict><key>Enabled</key><true/></dict></dict>"), 0},
        {"empty entry", listWith(""), 0},
        {"switched off", listWith("<key>Enabled</key><false/><key>AllowInPrivateBrowsing</key><true/>" + kGranted), 0},
        {"enabled as text", listWith("<key>Enabled</key><string>true</string>"), 0},
        {"list of another shape",
         xmlPropertyList("<array><string>com.stillmoorhq.blocker-safari-ext (QZ7R4MK2XT)</string></array>"), 0},
        {"not in private browsing", listWith("<key>Enabled</key><true/>" + kGranted), 2},
        {"private browsing as text",
         listWith("<key>Enabled</key><true/><key>AllowInPrivateBrowsing</key>"
                  "<string>true</string>" +
                  kGranted),
         2},
        {"no granted origins", listWith(enabled), 5},
        {"only secure origins",
         listWith(enabled + "<key>GrantedPermissionOrigins</key><dict><key>https://*/*</key>" + kDate + "</dict>"), 5},
        {"origins without dates",
         listWith(enabled +
                  "<key>GrantedPermissionOrigins</key><dict><key>http://*/*</key>"
                  "<string>2024</string><key>https://*/*</key>" +
                  kDate + "</dict>"),
         5},
        {"empty revoked origins", listWith(kUsableEntry + "<key>RevokedPermissionOrigins</key><dict/>"), 1},
        {"one revoked origin",
         listWith(kUsableEntry + "<key>RevokedPermissionOrigins</key><dict><key>https://a.com</key>" + kDate +
                  "</dict>"),
         5},
        {"revoked origins of another type", listWith(kUsableEntry + "<key>RevokedPermissionOrigins</key><array/>"), 1},
        {"not a property list", "garbage", 3},
    };
    for (const auto& c : cases) {
        container(c.list);
        EXPECT_EQ(check(), c.status) << c.name;
    }
    // A missing container list gives 3, like an unreadable one.
    std::filesystem::remove(at(kSafariData + "/AppExtensions/Extensions.plist"));
    EXPECT_EQ(check(), 3);
}

TEST_F(SafariCheckTest, ProfilesNeedTheEntryAndOnlyAnExplicitOff) {
    install("com.apple.Safari", version("18.0"));
    container(listWith(kUsableEntry));
    EXPECT_EQ(check(), 1);

    // A profile folder without a list, an Enabled that is not a boolean and an empty entry all
    // leave the code at 1; only an explicit false, or a list lacking the entry, turns it off.
    std::filesystem::create_directories(at(kSafariData + "/Profiles/A without a list"));
    profileList("B", listWith("<key>Enabled</key><string>no</string>"));
    profileList("C", listWith(""));
    EXPECT_EQ(check(), 1);

    profileList("D", listWith("<key>Enabled</key><false/>"));
    EXPECT_EQ(check(), 4);
    // A profile list without the product's entry gives 4 as well.
    profileList("D", xmlPropertyList("<dict/>"));
    EXPECT_EQ(check(), 4);
    // A list that does not read ends the scan before it.
    profileList("C", "garbage");
    EXPECT_EQ(check(), 1);
}

TEST_F(SafariCheckTest, OlderSafariAnswersWhatSafariServicesLastReported) {
    install("com.apple.Safari", version("16.6"));
    // Before any report, version 16.6 answers 1 with no container list written.
    EXPECT_EQ(check(), 1);
    // A report carrying an error gives 0 even though its state says enabled.
    receiveSafariExtensionState(state, platform::SafariExtensionState{true}, "no access");
    EXPECT_EQ(check(), 0);
    receiveSafariExtensionState(state, platform::SafariExtensionState{true}, std::nullopt);
    EXPECT_EQ(check(), 1);
    // A report with no state gives 0.
    receiveSafariExtensionState(state, std::nullopt, std::nullopt);
    EXPECT_EQ(check(), 0);
    receiveSafariExtensionState(state, platform::SafariExtensionState{true}, std::nullopt);
    // Only the latest report counts: enabled and then disabled gives 0.
    receiveSafariExtensionState(state, platform::SafariExtensionState{false}, std::nullopt);
    EXPECT_EQ(check(), 0);
}

TEST_F(SafariCheckTest, UnknownVersionIsCodeZero) {
    container(listWith(kUsableEntry));
    // No Info.plist at all gives 0, even with a usable container list.
    EXPECT_EQ(check(), 0);
    // None of these reads as a version: text, empty, a lone sign, a number too large, a leading
    // space, a non-string value, and plists without the key or without a top dictionary.
    const std::string unknown[] = {
        version("Technology Preview"),
        version(""),
        version("+"),
        version("99999999999999999999.1"),
        version(" 17"),
        "<dict><key>CFBundleShortVersionString</key><integer>17</integer></dict>",
        "<dict/>",
        "<array/>",
    };
    for (const auto& info : unknown) {
        install("com.apple.Safari", info);
        EXPECT_EQ(check(), 0) << info;
    }
    install("com.apple.Safari", version("+17"));
    // A leading plus sign is accepted, so "+17" reads as 17 and the usable list gives 1.
    EXPECT_EQ(check(), 1);
    install("com.apple.Safari", version("17"));
    // A failed read of the Info.plist also gives 0.
    fileSystem.fail(platform::FileOperation::read, at("/Applications/com.apple.Safari.app/Contents/Info.plist"));
    EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace stillmoor::browsers
