/*
 * Tests that readPrivateModePolicies turns the browsers' private-mode availability settings into
 * per-browser flags in the shared browser state. It reads these settings from preference property
 * lists at several system and user places. The fixture writes the lists under its fake root, and
 * flags() reads the three flags under the state's lock in a fixed order, so each expectation is
 * one three-element vector. Each reading adds to the same state, so the tests read more than once
 * and check what has built up.
 */
#include "app/browsers/private_mode_policies.h"

#include "shared/private_mode_policy.h"
#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

class PrivateModePoliciesTest : public BrowserFixture {
protected:
    // Writes a one-key XML property list; at() maps the system path into the fixture's root, so
    // the reader finds it there.
    void policy(const std::string& systemPath, const std::string& key, const std::string& value) {
        testing::writeFile(at(systemPath),
                           testing::xmlPropertyList("<dict><key>" + key + "</key>" + value + "</dict>"));
    }
    // Edge, Chrome, Brave.
    std::vector<bool> flags() {
        // Membership is keyed by the address of each browser's policy object, so the same accessor
        // must be used on both sides.
        return state.withLock([](BrowserStateData& data) {
            return std::vector<bool>{data.privateModeDisabled.contains(&shared::edgePrivateModePolicy()),
                                     data.privateModeDisabled.contains(&shared::chromePrivateModePolicy()),
                                     data.privateModeDisabled.contains(&shared::bravePrivateModePolicy())};
        });
    }
};

TEST_F(PrivateModePoliciesTest, EachBrowsersPolicySetsItsOwnFlagOnly) {
    readPrivateModePolicies(environment(), state);
    EXPECT_EQ(flags(), (std::vector<bool>{false, false, false}));

    policy("/Library/Managed Preferences/com.google.Chrome.plist", "IncognitoModeAvailability", "<integer>0</integer>");
    policy("/Users/tester/Library/Preferences/com.google.Chrome.plist", "IncognitoModeAvailability",
           "<integer>1</integer>");
    policy("/Library/Managed Preferences/com.microsoft.edgemac.plist", "InPrivateModeAvailability",
           "<string>1</string>");
    readPrivateModePolicies(environment(), state);
    // The managed file's integer 0 does not cancel the user file's integer 1, and a string "1" is
    // not taken as the value.
    EXPECT_EQ(flags(), (std::vector<bool>{false, true, false}));

    policy("/System/Library/Preferences/com.brave.browser.plist", "IncognitoModeAvailability", "<integer>1</integer>");
    policy("/Network/Library/Preferences/com.microsoft.edgemac.plist", "InPrivateModeAvailability",
           "<integer>1</integer>");
    readPrivateModePolicies(environment(), state);
    // Preference folders under /System and /Network are read too, and an integer 1 there sets the
    // flag.
    EXPECT_EQ(flags(), (std::vector<bool>{true, true, true}));
}

TEST_F(PrivateModePoliciesTest, AFlagOnceSetIsNotClearedByALaterReading) {
    policy("/Library/Preferences/com.brave.browser.plist", "IncognitoModeAvailability", "<integer>1</integer>");
    readPrivateModePolicies(environment(), state);
    std::filesystem::remove(at("/Library/Preferences/com.brave.browser.plist"));
    readPrivateModePolicies(environment(), state);
    EXPECT_EQ(flags(), (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace stillmoor::browsers
