/*
 * Tests the version-3 settings reader. `decodeSettingsV3` turns text into `SettingsV3`, and
 * `encodeSettingsV3` writes it back with keys in their original order, so a decoded document must
 * dump to the same JSON. `minimalDocument` is the base that each case changes to test which shapes
 * decode. Randomly spoilt texts check that the decoder, which reads without a tree, agrees with a
 * bounded parse followed by `decodeSettingsV3Value`. `mayBeSettingsV3` is checked as a pre-parse
 * filter that turns away the current format but passes escaped key names.
 */
#include <gtest/gtest.h>

#include "app/storage/settings_store.h"
#include "app/storage/settings_v3.h"
#include "platform/bounded_json.h"
#include "platform/read_limits.h"
#include "shared/stored_settings_value.h"
#include "tests/support/json_texts.h"
#include "tests/support/spoilt_json.h"

namespace stillmoor::storage {
namespace {

using Json = nlohmann::ordered_json;

// Every leaf is a string, booleans and numbers included, since a number or null where text is
// expected makes the decode fail (see the cases below).
Json minimalDocument() {
    return Json::parse(R"({
        "lists": [{"listName": "Work", "web": ["a.example"], "apps": [], "win10": [], "exceptions": []}],
        "timers": [{"listName": "Work", "startTime": "", "endTime": "", "enabled": "false", "locked": "false",
                    "break": "none"}],
        "scheduler": [{"id": "0", "startTime": "1,9,0", "endTime": "1,17,0", "listName": "Work", "break": "A"}],
        "settings": {"timerLocked": "false", "scheduleLimited": "true", "scheduleLocked": "",
                     "show24hour": "false", "weekStartMonday": "true", "notifyDone": "true",
                     "notifyWarning": "true", "notifyBreak": "true", "statsEnabled": "false",
                     "statsEnabledIncognito": "false", "sprintA": ",", "sprintB": ",", "sprintC": ",",
                     "limitD": "", "limitE": "", "frostlock": "0", "password": ""},
        "additional": {"win10": []}
    })");
}

TEST(SettingsV3Test, ADocumentDecodesAndEncodesBackToTheSameJson) {
    const Json document = minimalDocument();
    const auto decoded = decodeSettingsV3(document.dump());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->lists.at(0).web, std::vector<std::string>{"a.example"});
    EXPECT_EQ(decoded->scheduler.at(0).breaks, "A");
    EXPECT_EQ(decoded->settings.weekStartMonday, "true");
    // The dumps are equal only if the encoder writes the members in the same key order as the
    // input, which `ordered_json` keeps.
    EXPECT_EQ(encodeSettingsV3(*decoded).dump(), document.dump());
}

TEST(SettingsV3Test, EveryMemberComesBackUnderItsOwnKeyAndEmptyStaysEmpty) {
    // The first fill sets each text to its own path, so a member written under another member's
    // key changes the dump; the second fill checks that empty texts survive the round trip.
    const std::function<std::string(const std::string&)> fills[] = {
        [](const std::string& path) { return path; },
        [](const std::string&) { return std::string(); },
    };
    for (const auto& fill : fills) {
        const Json document = testing::withEveryText(minimalDocument(), fill);
        const auto decoded = decodeSettingsV3(document.dump());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(encodeSettingsV3(*decoded).dump(), document.dump());
    }
}

// Each case changes one thing in the minimal document, and `decodes` says whether the decoder must
// still accept the result.
TEST(SettingsV3Test, OnlyAnAbsentOrNullWeekStartIsAllowedToBeMissing) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool decodes;
    };
    const Case cases[] = {
        {"week start missing", [](Json& d) { d["settings"].erase("weekStartMonday"); }, true},
        {"week start null", [](Json& d) { d["settings"]["weekStartMonday"] = nullptr; }, true},
        {"empty arrays", [](Json& d) { d["lists"] = d["timers"] = d["scheduler"] = Json::array(); }, true},
        {"unknown keys",
         [](Json& d) {
             d["extra"] = 1;
             d["lists"][0]["colour"] = "red";
         },
         true},
        {"timer without break", [](Json& d) { d["timers"][0].erase("break"); }, false},
        {"list without win10", [](Json& d) { d["lists"][0].erase("win10"); }, false},
        {"no additional", [](Json& d) { d.erase("additional"); }, false},
        {"password missing", [](Json& d) { d["settings"].erase("password"); }, false},
        {"number for a text", [](Json& d) { d["timers"][0]["enabled"] = 1; }, false},
        {"null for a text", [](Json& d) { d["scheduler"][0]["id"] = nullptr; }, false},
        {"number in a list", [](Json& d) { d["lists"][0]["web"].push_back(3); }, false},
        {"object for a list", [](Json& d) { d["lists"] = Json::object(); }, false},
        {"number for week start", [](Json& d) { d["settings"]["weekStartMonday"] = true; }, false},
    };
    for (const auto& c : cases) {
        Json document = minimalDocument();
        c.change(document);
        const auto decoded = decodeSettingsV3(document.dump());
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.what;
        // `value` gives null both when the key is absent and when it holds null, so both
        // week-start cases check that the member decodes as empty.
        if (decoded && document["settings"].value("weekStartMonday", Json()).is_null()) {
            EXPECT_FALSE(decoded->settings.weekStartMonday) << c.what;
        }
    }
}

// The document is read as it is parsed, without its tree; it reads what the tree read, however
// spoilt: values of another kind, keys given twice, nesting to the bound, bad texts, cut short.
TEST(SettingsV3Test, TheTextIsReadAsItsTreeIsRead) {
    // Serves as the reference: a parse bounded by the user-defaults read limits, then a decode of
    // the tree, giving nullopt when the parse fails.
    const auto throughTree = [](std::string_view text) -> std::optional<SettingsV3> {
        const auto document = platform::parseBoundedOrderedJson(text, {platform::read_limits::kUserDefaults});
        return document ? decodeSettingsV3Value(*document) : std::nullopt;
    };
    Json twoLists = minimalDocument();
    // A second document with two lists and no week start, so the spoils also reach a list past the
    // first and the optional key.
    twoLists["lists"].push_back(twoLists["lists"][0]);
    twoLists["lists"][1]["listName"] = "Rest";
    twoLists["settings"].erase("weekStartMonday");
    // A fixed seed makes the same 300 spoilt texts on every run, so a failure repeats.
    testing::JsonSpoiler spoiler(7);
    std::size_t read = 0;
    constexpr std::size_t kDocuments = 300;
    for (std::size_t i = 0; i < kDocuments; ++i) {
        testing::Node document = testing::nodeOf(i % 2 == 0 ? minimalDocument() : twoLists);
        for (std::size_t changes = 1 + spoiler.below(3); changes > 0; --changes) spoiler.spoil(document);
        std::string written;
        testing::write(document, written);
        const std::string text = spoiler.spoilText(std::move(written));
        const auto expected = throughTree(text);
        if (expected) ++read;
        // On a mismatch, the message carries the document number and the spoilt text.
        ASSERT_EQ(decodeSettingsV3(text), expected) << "document " << i << ": " << text;
    }
    // With 300 documents the number read must lie between 37 and 263, so the spoils neither reject
    // almost everything nor leave almost everything readable.
    EXPECT_GT(read, kDocuments / 8);
    EXPECT_LT(read, kDocuments - kDocuments / 8);
}

TEST(SettingsV3Test, TheCurrentDocumentNeverDecodesPlainOrScrambled) {
    const std::string current(resetSettingsDocument());
    // The current document is also tried in its stored, shifted form, since stored settings may
    // come in either form.
    const std::string scrambled = shared::encodeStoredSettings(current, shared::kStoredSettingsShift);
    EXPECT_FALSE(decodeSettingsV3(current));
    EXPECT_FALSE(decodeSettingsV3(scrambled));
    EXPECT_FALSE(decodeSettingsV3(""));
    EXPECT_FALSE(decodeSettingsV3("[]"));
    // Told so without a parse.
    EXPECT_FALSE(mayBeSettingsV3(current));
    // Both the plain and the shifted current document are turned away by the cheap look as well as
    // by the full decode.
    EXPECT_FALSE(mayBeSettingsV3(scrambled));
}

// The look that spares a current document its parse never turns a version-3 one away, however its
// names are written.
TEST(SettingsV3Test, ADocumentWhoseNamesAreWrittenWithEscapesStillDecodes) {
    const std::string plain = minimalDocument().dump();
    std::string escaped = plain;
    for (const auto& [name, written] :
         {std::pair{"\"lists\"", "\"\\u006cists\""}, std::pair{"\"timers\"", "\"t\\u0069mers\""},
          std::pair{"\"scheduler\"", "\"sch\\u0065duler\""}}) {
        escaped.replace(escaped.find(name), std::string_view(name).size(), written);
    }
    for (const auto& text : {plain, escaped}) {
        EXPECT_TRUE(mayBeSettingsV3(text)) << text;
        // Escaped or not, the text must decode to what the tree decode of the same document gives.
        EXPECT_EQ(decodeSettingsV3(text), decodeSettingsV3Value(minimalDocument())) << text;
    }
}

}  // namespace
}  // namespace stillmoor::storage
