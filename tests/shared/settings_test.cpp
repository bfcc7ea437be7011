/*
 * Checks how the settings document is read from and written to JSON text. decodeSettings must
 * reject any document with a required member missing or of the wrong kind, keep an absent optional
 * member apart from an empty one, ignore unknown members and give missing options their defaults.
 * encodeSettings must write members in a fixed order, leave absent optional members out and
 * produce exactly the bytes that dumping encodeSettingsValue would. Most tests change one part of
 * validDocument through nlohmann::ordered_json, dump it to text, decode it, then parse the encoded
 * text again to look at which keys came out and in what order.
 */
#include "shared/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "tests/support/decoded_settings.h"
#include "tests/support/json_texts.h"

namespace stillmoor::shared {
namespace {

using Json = nlohmann::ordered_json;

// A document with one block holding one schedule entry; every required member present.
Json validDocument() {
    // Every member value here is a string or a list of strings, because the mutation cases below
    // show that booleans and numbers are refused. ordered_json keeps insertion order, so dumping
    // this document keeps its members in the order written here.
    return Json::parse(R"({
      "blocks": {"Work": {
        "enabled": "true", "autostart": "login", "type": "scheduled", "timer": "", "startTime": "2024,3,1,9,0",
        "pomodoroTime": "", "lock": "none", "lockUnblock": "true", "restartUnblock": "false", "break": "none",
        "password": "secret", "randomTextLength": "30", "window": "lock@9,0@17,0", "users": "custom",
        "web": ["news.example", "*.video.example/path"], "exceptions": ["file://*.*"], "apps": ["app:Mail.app:com.example.mail"],
        "schedule": [{"id": "0", "startTime": "1,9,0", "endTime": "1,17,0", "break": "none"}],
        "customUsers": ["anna"]}},
      "settings": {"theme": "dark", "password": "pw"},
      "additional": {"paused": "false", "updateAvailable": "false", "browserList": "", "forceExtensionInstall": "false",
        "scheduleShowAll": "true", "blocksOrder": "az", "win10": [], "users": ["anna", "ben"]}
    })");
}

// Collects the keys in the order the object stores them. With ordered_json that is the order the
// text was parsed in, so comparing these lists checks the encoder's member order and not just
// which members are present.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// One named change to a fresh valid document. The name is printed only when the changed document
// still decodes.
struct Mutation {
    const char* name;
    std::function<void(Json&)> change;
};

TEST(SettingsDecoding, AnyWrongOrMissingRequiredMemberFailsTheWholeDocument) {
    const std::vector<Mutation> cases = {
        {"document is an array", [](Json& d) { d = Json::array(); }},
        {"blocks missing", [](Json& d) { d.erase("blocks"); }},
        {"blocks is a list", [](Json& d) { d["blocks"] = Json::array(); }},
        {"settings null", [](Json& d) { d["settings"] = nullptr; }},
        {"settings is a list", [](Json& d) { d["settings"] = Json::array(); }},
        {"additional missing", [](Json& d) { d.erase("additional"); }},
        {"block is a string", [](Json& d) { d["blocks"]["Work"] = "x"; }},
        {"block uses breaks for break",
         [](Json& d) {
             // The value moves to "breaks" and "break" is erased, so the block still holds the
             // value, but under the wrong name. Decoding must still fail, which shows that member
             // names are matched exactly.
             auto& b = d["blocks"]["Work"];
             b["breaks"] = b["break"];
             b.erase("break");
         }},
        {"enabled is a boolean", [](Json& d) { d["blocks"]["Work"]["enabled"] = true; }},
        {"randomTextLength is a number", [](Json& d) { d["blocks"]["Work"]["randomTextLength"] = 30; }},
        {"timer null", [](Json& d) { d["blocks"]["Work"]["timer"] = nullptr; }},
        {"optional autostart is a number", [](Json& d) { d["blocks"]["Work"]["autostart"] = 5; }},
        {"web is a string", [](Json& d) { d["blocks"]["Work"]["web"] = "news.example"; }},
        {"web element is a number", [](Json& d) { d["blocks"]["Work"]["web"].push_back(1); }},
        {"customUsers missing", [](Json& d) { d["blocks"]["Work"].erase("customUsers"); }},
        {"schedule is an object", [](Json& d) { d["blocks"]["Work"]["schedule"] = Json::object(); }},
        {"schedule entry without id", [](Json& d) { d["blocks"]["Work"]["schedule"][0].erase("id"); }},
        {"schedule entry break is a list",
         [](Json& d) { d["blocks"]["Work"]["schedule"][0]["break"] = Json::array(); }},
        {"option is a number", [](Json& d) { d["settings"]["extensionGracePeriod"] = 60; }},
        {"optional option is a boolean", [](Json& d) { d["settings"]["notifyIntense"] = true; }},
        {"additional users missing", [](Json& d) { d["additional"].erase("users"); }},
        {"optional blocksOrder is a boolean", [](Json& d) { d["additional"]["blocksOrder"] = false; }},
        {"win10 element is an object", [](Json& d) { d["additional"]["win10"].push_back(Json::object()); }},
    };
    // The unchanged document has to decode first; otherwise every case below could fail for a
    // reason that has nothing to do with its own change.
    ASSERT_TRUE(decodeSettings(validDocument().dump()));
    for (const auto& c : cases) {
        // Each case starts from a new copy, so every failure comes from exactly one change and the
        // changes never pile up.
        Json document = validDocument();
        c.change(document);
        EXPECT_FALSE(decodeSettings(document.dump())) << c.name;
    }
}

TEST(SettingsDecoding, TextThatIsNoJsonDocumentFails) {
    for (std::string_view text : {"", "garbage", "{", "{\"blocks\":{}} trailing", "SMB47AA", "\"text\"",
                                  "{\"blocks\":{},\"settings\":{},\"additional\":{\"paused\":\"\xff\"}}"}) {
        // Covers empty text, text that does not parse, a document followed by extra text, a bare
        // JSON string that is not an object, and a well-formed document whose string holds the
        // byte 0xFF, which is never valid UTF-8.
        EXPECT_FALSE(decodeSettings(text)) << text;
    }
}

TEST(SettingsDecoding, OptionalMembersMissingOrNullStayAbsentAndAreNotWritten) {
    Json document = validDocument();
    auto& block = document["blocks"]["Work"];
    block.erase("autostart");
    // For an optional member, a null value counts the same as a missing one.
    block["pomodoroTime"] = nullptr;
    document["additional"].erase("scheduleShowAll");
    document["additional"]["blocksOrder"] = nullptr;

    auto settings = decodeSettings(document.dump());
    ASSERT_TRUE(settings);
    const Block& work = settings->blocks.at("Work");
    EXPECT_FALSE(work.autostart);
    EXPECT_FALSE(work.pomodoroTime);
    EXPECT_FALSE(settings->additional.scheduleShowAll);
    EXPECT_FALSE(settings->additional.blocksOrder);

    // The encoded text is parsed again only to see which keys were written. An absent optional
    // member must not come back as a null.
    Json written = Json::parse(*encodeSettings(*settings));
    EXPECT_FALSE(written["blocks"]["Work"].contains("autostart"));
    EXPECT_FALSE(written["blocks"]["Work"].contains("pomodoroTime"));
    EXPECT_FALSE(written["additional"].contains("scheduleShowAll"));
    EXPECT_FALSE(written["additional"].contains("blocksOrder"));
}

TEST(SettingsDecoding, EmptyOptionalTextIsKeptApartFromAbsent) {
    Json document = validDocument();
    document["blocks"]["Work"]["autostart"] = "";
    auto settings = decodeSettings(document.dump());
    ASSERT_TRUE(settings);
    // An empty string stays a present value holding "" and is written back as "". It is not
    // treated as absent.
    EXPECT_EQ(settings->blocks.at("Work").autostart, std::optional<std::string>(""));
    EXPECT_EQ(Json::parse(*encodeSettings(*settings))["blocks"]["Work"]["autostart"], "");
}

TEST(SettingsDecoding, UnknownMembersAreIgnoredAndDroppedOnTheNextWrite) {
    Json document = validDocument();
    document["extra"] = 1;
    document["blocks"]["Work"]["colour"] = Json::array({1, 2});
    document["blocks"]["Work"]["schedule"][0]["note"] = true;
    document["settings"]["futureOption"] = "x";
    document["settings"]["Theme"] = "blue";  // differs from "theme" only in case
    document["additional"]["more"] = nullptr;

    auto settings = decodeSettings(document.dump());
    ASSERT_TRUE(settings);
    // Keys are matched by exact case, so "Theme" neither overrides "theme" nor survives as an
    // unknown option.
    EXPECT_EQ(settings->settings.theme, "dark");
    Json written = Json::parse(*encodeSettings(*settings));
    // The written document is built only from the decoded fields, so every unknown member, at any
    // depth, is lost on the next write.
    EXPECT_FALSE(written.contains("extra"));
    EXPECT_FALSE(written["blocks"]["Work"].contains("colour"));
    EXPECT_FALSE(written["blocks"]["Work"]["schedule"][0].contains("note"));
    EXPECT_FALSE(written["settings"].contains("futureOption"));
    EXPECT_FALSE(written["settings"].contains("Theme"));
    EXPECT_FALSE(written["additional"].contains("more"));
}

TEST(SettingsDecoding, MissingOrNullOptionsTakeTheirDefaultsAndAreWrittenBack) {
    Json document = validDocument();
    // An empty blocks object is valid and decodes to no blocks at all.
    document["blocks"] = Json::object();
    // The settings object holds only nulls and a key that differs from "theme" only in case, so
    // every option falls back to its default.
    document["settings"] = {{"notifyIntense", nullptr}, {"theme", nullptr}, {"THEME", "dark"}};

    auto settings = decodeSettings(document.dump());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->blocks.empty());
    EXPECT_EQ(settings->settings, makeDefaultSubSettings());
    EXPECT_EQ(settings->settings.notifyIntense, std::optional<std::string>("false"));
    EXPECT_EQ(settings->settings.theme, "light");

    Json written = Json::parse(*encodeSettings(*settings))["settings"];
    // Unlike the optional members of blocks and additional, every option is written, including
    // defaults for options the input never named, so the count equals kSubSettingsOptionCount.
    EXPECT_EQ(written.size(), kSubSettingsOptionCount);
    EXPECT_EQ(written["blockLoginChange"], "false");
    EXPECT_EQ(written["blockScreenTime"], "false");
}

TEST(SettingsEncoding, MembersFollowTheDocumentOrderAndAbsentOptionsAreLeftOut) {
    Settings settings;
    settings.blocks["Work"] = makeDefaultBlock();
    settings.blocks["Work"].schedule.push_back({"0", "1,9,0", "1,17,0", "none"});
    // Resetting these two makes them absent; the key lists below show that they are then left out.
    // blocksOrder is missing from the additional list for this reason.
    settings.settings.notifyIntense.reset();
    settings.additional.blocksOrder.reset();

    Json written = Json::parse(*encodeSettings(settings));
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"blocks", "settings", "additional"}));
    EXPECT_EQ(keysOf(written["blocks"]["Work"]),
              (std::vector<std::string>{"enabled", "autostart", "type", "timer", "startTime", "pomodoroTime", "lock",
                                        "lockUnblock", "restartUnblock", "break", "password", "randomTextLength",
                                        "window", "users", "web", "exceptions", "apps", "schedule", "customUsers"}));
    EXPECT_EQ(keysOf(written["blocks"]["Work"]["schedule"][0]),
              (std::vector<std::string>{"id", "startTime", "endTime", "break"}));
    EXPECT_EQ(keysOf(written["additional"]),
              (std::vector<std::string>{"paused", "updateAvailable", "browserList", "forceExtensionInstall",
                                        "scheduleShowAll", "win10", "users"}));
    std::vector<std::string> optionKeys;
    // The expected option keys come from subSettingsOptions in its own order, minus the option
    // that was reset.
    for (const auto& option : subSettingsOptions()) {
        if (option.key != "notifyIntense") optionKeys.emplace_back(option.key);
    }
    EXPECT_EQ(keysOf(written["settings"]), optionKeys);
    // Pinning the first and last keys means the check does not rest on subSettingsOptions alone.
    EXPECT_EQ(optionKeys.front(), "show24hour");
    EXPECT_EQ(optionKeys.back(), "statsStrict");
}

TEST(SettingsEncoding, DecodingWhatWasWrittenGivesTheSameDocument) {
    auto settings = decodeSettings(validDocument().dump());
    ASSERT_TRUE(settings);
    // A block name with a comma, quotes, a slash, and two- and three-byte UTF-8 characters
    // exercises escaping where the text is an object key.
    settings->blocks["Frostlock,Nacht \"ä\" / 夜"] = makeDefaultBlock();
    settings->blocks["Frostlock,Nacht \"ä\" / 夜"].apps = {"frostlock:lock"};

    auto written = encodeSettings(*settings);
    ASSERT_TRUE(written);
    // The encoded text is compact and fits on one line.
    EXPECT_EQ(written->find('\n'), std::string::npos);
    EXPECT_EQ(testing::decodedSettings(*written), *settings);
}

// One table reads and writes each record, so a round trip alone cannot see a member read into the
// wrong field; a document whose every member holds its own path can. Its empty twin shows that an
// empty text, optional or not, is kept apart from an absent one.
TEST(SettingsEncoding, EveryMemberOfAFullDocumentComesBackUnderItsOwnKey) {
    Settings full;  // every optional member present
    full.blocks["Work"] = makeDefaultBlock();
    // One default schedule entry makes the encoded shape include the schedule entry's members.
    full.blocks["Work"].schedule.emplace_back();
    // The encoded full record serves as a template that lists every member path the encoder
    // writes.
    const Json shape = Json::parse(*encodeSettings(full));
    // Two fills: every text holds its own path, or every text is empty.
    const std::function<std::string(const std::string&)> fills[] = {
        [](const std::string& path) { return path; },
        [](const std::string&) { return std::string(); },
    };
    for (const auto& fill : fills) {
        const Json document = testing::withEveryText(shape, fill);
        const auto settings = decodeSettings(document.dump());
        ASSERT_TRUE(settings) << settings.reason();
        // Equal text means each member was read into the same field it is written from, and that
        // the member order survived the round trip.
        EXPECT_EQ(encodeSettings(*settings), document.dump());
    }
}

// The text is written straight, not through JSON values: it must be what they write, byte for byte,
// and refuse what they refuse, wherever a text stands (a block's name is an object key).
TEST(SettingsEncoding, TheTextIsWhatTheJsonValuesWrite) {
    std::string everyAscii;
    // Covers all 128 ASCII codes, including NUL and the other control characters that JSON writers
    // must escape.
    for (int c = 0; c < 0x80; ++c) everyAscii += static_cast<char>(c);
    const std::string texts[] = {
        everyAscii,
        "\"quoted\" \\ back/slash",
        "\xc3\xa4 \xe5\xa4\x9c \xf0\x9f\x98\x80 \xef\xbf\xbf",  // two, three and four bytes
        "\xc3",                                                 // cut short
        "\x80",                                                 // a lone continuation
        "\xc0\x80",                                             // overlong
        "\xed\xa0\x80",                                         // a surrogate
        "\xf4\x90\x80\x80",                                     // past U+10FFFF
    };
    // This is the reference writer: it builds the JSON value tree and dumps it. nlohmann's dump
    // throws on invalid UTF-8 by default, so a refusal becomes nullopt and can be compared with
    // encodeSettings failing.
    auto viaValues = [](const Settings& settings) -> std::optional<std::string> {
        try {
            return encodeSettingsValue(settings).dump();
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    };
    for (const auto& text : texts) {
        Settings inName;
        inName.blocks[text] = makeDefaultBlock();
        Settings inList;
        inList.blocks["Work"] = makeDefaultBlock();
        inList.blocks["Work"].web = {"a.example", text};
        Settings inOption;
        inOption.settings.password = text;
        // The same text is placed as an object key, as a list element and as an option value. In
        // each place both writers must give the same bytes, or both must refuse.
        for (const auto* settings : {&inName, &inList, &inOption}) {
            EXPECT_EQ(encodeSettings(*settings), viaValues(*settings)) << ::testing::PrintToString(text);
        }
    }
}

TEST(SettingsEncoding, TextThatIsNotUtf8CannotBeWritten) {
    Settings settings;
    // "\xc3" is a UTF-8 lead byte with no continuation byte, so encoding fails instead of writing
    // it.
    settings.additional.browserList = "\xc3";
    EXPECT_FALSE(encodeSettings(settings));
}

TEST(SettingsDefaults, NewRecordsCarryTheirDefaults) {
    const Block block = makeDefaultBlock();
    EXPECT_EQ(block.window, "lock@9,0@17,0");
    EXPECT_EQ(block.randomTextLength, "30");
    EXPECT_EQ(block.autostart, std::optional<std::string>("none"));
    EXPECT_EQ(block.pomodoroTime, std::optional<std::string>(""));
    const Additional additional = makeDefaultAdditional();
    EXPECT_EQ(additional.scheduleShowAll, std::optional<std::string>("false"));
    EXPECT_EQ(additional.blocksOrder, std::optional<std::string>("az"));

    const SubSettings options = makeDefaultSubSettings();
    // Options are looked up by key. A key that is not in the option table gives nullopt rather
    // than a default.
    EXPECT_EQ(subSettingsValue(options, "extensionGracePeriod"), std::optional<std::string>("60"));
    EXPECT_EQ(subSettingsValue(options, "blockMode"), std::optional<std::string>("minimize"));
    EXPECT_EQ(subSettingsValue(options, "notifyWarningAutostartPeriod"), std::optional<std::string>("2"));
    EXPECT_EQ(subSettingsValue(options, "noSuchOption"), std::nullopt);
    // Every option listed by subSettingsOptions has a value in the default record.
    for (const auto& option : subSettingsOptions()) {
        EXPECT_TRUE(subSettingsValue(options, option.key)) << option.key;
    }
}

}  // namespace
}  // namespace stillmoor::shared
