/*
 * Tests the extension check behind key "orion", which reads property lists in XML or binary form.
 * A "profiles" list under kOrion names profile identifiers, and each profile's
 * "Extensions/extensions.plist" keeps a dictionary "extensions" that may hold an entry keyed by
 * the product's extension id. "Defaults" is always examined and each listed profile after it, and
 * the first failing profile's reason decides. The cases show which entry values give each reason
 * and which list shapes are ignored altogether.
 */
#include "app/browsers/orion_check.h"

#include <optional>
#include <string>
#include <vector>

#include "tests/app/browsers/browser_fixture.h"

namespace stillmoor::browsers {
namespace {

// The test user's folder, placed under the fixture root by at().
const std::string kOrion = "/Users/tester/Library/Application Support/Orion";
// An empty entry passes every test.
const std::string kPasses = "<dict/>";

using Outcome = CheckOutcome;

// These problems carry an empty profile name.
Outcome orionProblem(std::string reason) { return {false, ExtensionProblem{std::move(reason), ""}}; }

class OrionCheckTest : public BrowserFixture {
protected:
    // The profile's extension list holding `entry` (a property-list element) for the product's
    // extension; binary when asked, as Orion may write either form.
    void extensionEntry(const std::string& profile, const std::string& entry, bool binary = false) {
        // An unrelated "other" entry sits beside the product's, so the check must pick its entry
        // by key.
        extensionList(profile,
                      "<dict><key>extensions</key><dict><key>other</key><dict/>"
                      "<key>blahkpjnmaflmmdpieeemenfnlhhimgn</key>" +
                          entry + "</dict></dict>",
                      binary);
    }
    void extensionList(const std::string& profile, const std::string& dictionary, bool binary = false) {
        auto xml = testing::xmlPropertyList(dictionary);
        testing::writeFile(at(kOrion + "/" + profile + "/Extensions/extensions.plist"),
                           binary ? testing::binaryPropertyList(xml) : xml);
    }
    void profileList(const std::vector<std::string>& identifiers) {
        std::string profiles;
        for (const auto& identifier : identifiers) {
            profiles += "<dict><key>identifier</key><string>" + identifier + "</string></dict>";
        }
        testing::writeFile(at(kOrion + "/profiles"),
                           testing::xmlPropertyList("<dict><key>profiles</key><array>" + profiles + "</array></dict>"));
    }
    // Hides the fixture's keyed run so that tests call run() with no argument.
    Outcome run() { return BrowserFixture::run("orion"); }
};

// Each case runs in XML and binary form. Only a boolean false "active" gives "enable", tested
// before site access. An array made only of strings and lacking "<all_urls>" gives "siteaccess". A
// text accessSetting such as "askEachTime" gives "privacy". Values of another type are not tested.
TEST_F(OrionCheckTest, EachTestOfTheEntryInOrder) {
    struct Case {
        const char* name;
        std::string entry;
        Outcome outcome;
    };
    const std::string allSites =
        "<key>permissions</key><array><string>tabs</string><string>&lt;all_urls&gt;</string>"
        "</array>";
    const Case cases[] = {
        {"empty entry", "<dict/>", kUsable},
        {"everything in order",
         "<dict><key>active</key><true/>" + allSites +
             "<key>privacy</key><dict><key>accessSetting</key><string>alwaysAllow</string></dict></dict>",
         kUsable},
        {"switched off", "<dict><key>active</key><false/>" + allSites + "</dict>", orionProblem("?reason=enable")},
        {"switched off as text", "<dict><key>active</key><string>false</string></dict>", kUsable},
        {"no sites", "<dict><key>permissions</key><array/></dict>", orionProblem("?reason=siteaccess")},
        {"not all sites", "<dict><key>permissions</key><array><string>tabs</string></array></dict>",
         orionProblem("?reason=siteaccess")},
        {"sites as one text", "<dict><key>permissions</key><string>tabs</string></dict>", kUsable},
        {"sites not all texts", "<dict><key>permissions</key><array><integer>1</integer></array></dict>", kUsable},
        {"asks each time",
         "<dict><key>privacy</key><dict><key>accessSetting</key><string>askEachTime</string></dict></dict>",
         orionProblem("?reason=privacy")},
        {"privacy without a setting", "<dict><key>privacy</key><dict/></dict>", kUsable},
        {"setting as a number",
         "<dict><key>privacy</key><dict><key>accessSetting</key><integer>2</integer></dict></dict>", kUsable},
        {"off comes before sites", "<dict><key>active</key><false/><key>permissions</key><array/></dict>",
         orionProblem("?reason=enable")},
    };
    for (const auto& c : cases) {
        for (bool binary : {false, true}) {
            extensionEntry("Defaults", c.entry, binary);
            EXPECT_EQ(run(), c.outcome) << c.name << (binary ? " (binary)" : "");
        }
    }
}

// Before any file exists the result is kMissing. A listed profile lacking the list, or lacking the
// entry, gives "profiles". The "two of three" label counts "Defaults" together with the two listed
// profiles.
TEST_F(OrionCheckTest, EveryListedProfileMustHaveTheExtension) {
    EXPECT_EQ(run(), kMissing) << "never started";
    profileList({"Work", "Play"});
    extensionEntry("Defaults", kPasses);
    extensionEntry("Work", kPasses);
    EXPECT_EQ(run(), orionProblem("?reason=profiles")) << "two of three";
    extensionList("Play", "<dict><key>extensions</key><dict><key>other</key><dict/></dict></dict>");
    EXPECT_EQ(run(), orionProblem("?reason=profiles")) << "the extension is not in Play";
    extensionEntry("Play", kPasses);
    EXPECT_EQ(run(), kUsable);

    // The first failing profile decides, whatever the others hold.
    extensionEntry("Work", "<dict><key>permissions</key><array/></dict>");
    extensionEntry("Play", "<dict><key>active</key><false/></dict>");
    EXPECT_EQ(run(), orionProblem("?reason=siteaccess"));
}

// Listing "Defaults" again or a profile twice only repeats passing checks.
TEST_F(OrionCheckTest, ProfileListAndExtensionListsOfAnotherShapeAddNothing) {
    extensionEntry("Defaults", kPasses);
    // A profile listed twice is examined twice; "Defaults" too.
    profileList({"Defaults", "Work", "Work"});
    extensionEntry("Work", kPasses);
    EXPECT_EQ(run(), kUsable);

    // One element that is not a dictionary, a dictionary in place of the array, or a top-level
    // array discards the whole list. Work's failing entry is then never read.
    for (const std::string list : {
             "<dict><key>profiles</key><array><dict><key>identifier</key><string>Work</string></dict><string>x</string>"
             "</array></dict>",
             "<dict><key>profiles</key><dict/></dict>",
             "<array/>",
         }) {
        testing::writeFile(at(kOrion + "/profiles"), testing::xmlPropertyList(list));
        extensionEntry("Work", "<dict><key>active</key><false/></dict>");
        EXPECT_EQ(run(), kUsable) << list << ": only Defaults";
    }
    // Entries with a non-text or missing identifier are dropped, leaving only "Defaults".
    testing::writeFile(at(kOrion + "/profiles"),
                       testing::xmlPropertyList("<dict><key>profiles</key><array><dict><key>identifier</key>"
                                                "<integer>1</integer></dict><dict/></array></dict>"));
    EXPECT_EQ(run(), kUsable) << "entries without a text identifier add nothing";

    // An empty "extensions", one holding a value that is not a dictionary beside a good entry, or
    // one that is an array all give kMissing.
    for (const std::string list : {
             "<dict><key>extensions</key><dict/></dict>",
             "<dict><key>extensions</key><dict><key>blahkpjnmaflmmdpieeemenfnlhhimgn</key><dict/><key>x</key>"
             "<string>y</string></dict></dict>",
             "<dict><key>extensions</key><array/></dict>",
         }) {
        extensionList("Defaults", list);
        EXPECT_EQ(run(), kMissing) << list;
    }
    // A file that does not parse also gives kMissing.
    testing::writeFile(at(kOrion + "/Defaults/Extensions/extensions.plist"), "not a property list");
    EXPECT_EQ(run(), kMissing);
}

// check returns a bool and records a problem under the key. A later passing check leaves the
// recorded "privacy" problem in place.
TEST_F(OrionCheckTest, ALaterSuccessLeavesTheRecordedProblem) {
    extensionEntry("Defaults",
                   "<dict><key>privacy</key><dict><key>accessSetting</key><string>never</string></dict></dict>");
    EXPECT_FALSE(check("orion"));
    extensionEntry("Defaults", kPasses);
    EXPECT_TRUE(check("orion"));
    // withLock gives the lambda locked access to the shared state.
    state.withLock([](BrowserStateData& data) {
        EXPECT_EQ(data.extensionProblems.at("orion"), (ExtensionProblem{"?reason=privacy", ""}));
    });
}

}  // namespace
}  // namespace stillmoor::browsers
