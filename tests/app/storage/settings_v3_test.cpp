#include <gtest/gtest.h>

#include "app/storage/settings_store.h"
#include "app/storage/settings_v3.h"
#include "shared/stored_settings_value.h"
#include "tests/support/json_texts.h"

namespace stillmoor::storage {
namespace {

using Json = nlohmann::ordered_json;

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
    EXPECT_EQ(encodeSettingsV3(*decoded).dump(), document.dump());
}

TEST(SettingsV3Test, EveryMemberComesBackUnderItsOwnKeyAndEmptyStaysEmpty) {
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
        if (decoded && document["settings"].value("weekStartMonday", Json()).is_null()) {
            EXPECT_FALSE(decoded->settings.weekStartMonday) << c.what;
        }
    }
}

TEST(SettingsV3Test, TheCurrentDocumentNeverDecodesPlainOrScrambled) {
    const std::string current(resetSettingsDocument());
    EXPECT_FALSE(decodeSettingsV3(current));
    EXPECT_FALSE(decodeSettingsV3(shared::encodeStoredSettings(current, shared::kStoredSettingsShift)));
    EXPECT_FALSE(decodeSettingsV3(""));
    EXPECT_FALSE(decodeSettingsV3("[]"));
}

}  // namespace
}  // namespace stillmoor::storage
