// The settings reader, which reads the document from its text, held to the reference that parses the
// whole document into a tree of JSON values first: on every case below, every fixture and fuzz seed
// in the tree, and documents generated and then spoilt in every way the text can be, both give the
// same settings or the same refusal. Large documents are measured in bench/, not read here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/settings.h"
#include "tests/support/settings_readers.h"
#include "tests/support/spoilt_json.h"

namespace stillmoor::shared {
namespace {

// Both readings of `text` alike; `read`, when given, counts a document that reads.
::testing::AssertionResult readAlike(std::string_view text, std::size_t* read = nullptr) {
    // The reference parses the whole tree first. Only its acceptance is counted in `read`, and the
    // comparison below holds the reader to it either way.
    const auto reference = testing::decodeSettingsThroughTree(text);
    if (read && reference) ++*read;
    // Any disagreement fails with its description and the document's first 300 bytes, which is
    // enough to find a case without printing documents of hundreds of kilobytes whole.
    if (const auto difference = testing::readingsDiffer(decodeSettings(text), reference)) {
        constexpr std::size_t kShown = 300;
        return ::testing::AssertionFailure()
               << *difference << " on " << text.size()
               << " bytes: " << ::testing::PrintToString(std::string(text.substr(0, kShown)));
    }
    return ::testing::AssertionSuccess();
}

// What the reader gives: "" for settings, else the refusal.
std::string outcome(std::string_view text) {
    const auto read = decodeSettings(text);
    // Success is shown as the empty string, so the refusal column below uses "" for documents that
    // read, and no refusal may itself be empty.
    return read ? std::string() : read.reason();
}

// A complete block with every member present. The cases edit it with replaced() to break one
// member at a time while the rest stays valid.
const std::string kBlock =
    R"({"enabled":"true","autostart":"none","type":"continuous","timer":"","startTime":"","pomodoroTime":"",)"
    R"("lock":"none","lockUnblock":"true","restartUnblock":"true","break":"none","password":"",)"
    R"("randomTextLength":"30","window":"lock@9,0@17,0","users":"all","web":["a.example"],"exceptions":[],)"
    R"("apps":[],"schedule":[{"id":"0","startTime":"1,9,0","endTime":"1,17,0","break":"none"}],"customUsers":[]})";
const std::string kAdditional =
    R"({"paused":"false","updateAvailable":"false","browserList":"","forceExtensionInstall":"false","win10":[],)"
    R"("users":[]})";

// The parts are written in the order blocks, settings, additional. With the defaults,
// document(blocks) gives empty options and a valid state part.
std::string document(const std::string& blocks, const std::string& settings = "{}",
                     const std::string& additional = kAdditional) {
    return R"({"blocks":)" + blocks + R"(,"settings":)" + settings + R"(,"additional":)" + additional + "}";
}

// `inner` inside `levels` containers, objects under an unknown key and arrays in turn.
std::string nestedIn(std::size_t levels, const std::string& inner) {
    std::string text = inner;
    // Wraps from the inside out, even steps in an array and odd ones in an object under "x":
    // nestedIn(3, "0") gives [{"x":[0]}].
    for (std::size_t i = 0; i < levels; ++i) text = i % 2 == 0 ? "[" + text + "]" : R"({"x":)" + text + "}";
    return text;
}

// Only the first match is replaced, and the text is returned unchanged when `from` is absent, so
// each edit must name text that occurs. The "{" edits below rely on the block's own opening brace
// coming first.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(SettingsReaders, EachRuleOfTheTreeReaderHolds) {
    const std::string valid = document(R"({"Work":)" + kBlock + "}");
    const std::string blocked = R"("blocks" is missing or of the wrong kind)";
    const std::string options = R"("settings" is missing or of the wrong kind)";
    const std::string additional = R"("additional" is missing or of the wrong kind)";
    const std::string notJson = "not a JSON document";
    struct Case {
        const char* name;
        std::string text;
        std::string refusal;  // empty where the document reads
    };
    // A refusal names the first wrong part in the order blocks, settings, additional, and a parse
    // failure such as nesting too deep wins over any of them. Where a key is given twice, only its
    // last value is judged, so a wrong first value still reads.
    const std::vector<Case> cases = {
        {"a whole document", valid, ""},
        {"empty", "", notJson},
        {"white space alone", " \n\t\r ", notJson},
        {"a byte order mark first", "\xEF\xBB\xBF" + valid, ""},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + valid, notJson},
        {"a bare text", R"("blocks")", "not an object"},
        {"a bare number", "5", "not an object"},
        {"null", "null", "not an object"},
        {"a list", "[" + valid + "]", "not an object"},
        {"trailing text", valid + "x", notJson},
        {"a second document", valid + "{}", notJson},
        {"trailing white space", valid + " \n", ""},
        {"cut short", valid.substr(0, valid.size() - 1), notJson},
        {"a comment", "/**/" + valid, notJson},
        {"the empty object", "{}", blocked},
        {"every part wrong names blocks", document("1", "2", "3"), blocked},
        {"options and state wrong name the options", document("{}", "[]", "null"), options},
        {"state missing", R"({"blocks":{},"settings":{}})", additional},
        {"a schedule's entry wrong names blocks",
         document(R"({"Work":)" + replaced(kBlock, R"("id":"0")", R"("id":0)") + "}"), blocked},
        {"a number for a text", document(R"({"Work":)" + replaced(kBlock, R"("30")", "30") + "}"), blocked},
        {"true for an option", document("{}", R"({"theme":true})"), options},
        {"null for a required text",
         document(R"({"Work":)" + replaced(kBlock, R"("timer":"")", R"("timer":null)") + "}"), blocked},
        {"null for an optional text",
         document(R"({"Work":)" + replaced(kBlock, R"("autostart":"none")", R"("autostart":null)") + "}"), ""},
        {"null for an option", document("{}", R"({"theme":null,"notifyIntense":null})"), ""},
        {"null for a block", document(R"({"Work":null})"), blocked},
        {"null in a list", document(R"({"Work":)" + replaced(kBlock, R"(["a.example"])", R"([null])") + "}"), blocked},
        {"unknown members of every kind",
         document(R"({"Work":)" + replaced(kBlock, "{", R"({"x":[1,{"y":null}],)") + "}", R"({"future":{"a":[true]}})"),
         ""},
        {"a key that differs in case", document("{}", R"({"Theme":5})"), ""},
        {"an escaped key", R"({"\u0062locks":{},"settings":{},"additional":)" + kAdditional + "}", ""},
        {"escapes and a surrogate pair", document("{}", R"({"password":"\"\\\/\b\f\n\r\t\u00e4\ud83d\ude00"})"), ""},
        {"a lone high surrogate", document("{}", R"({"password":"\ud800"})"), notJson},
        {"a lone low surrogate", document("{}", R"({"password":"\udc00"})"), notJson},
        {"a control character", document("{}", "{\"password\":\"\x01\"}"), notJson},
        {"bytes that are not UTF-8", document("{}", "{\"password\":\"\xff\"}"), notJson},
        {"an overlong encoding", document("{}", "{\"password\":\"\xc0\xaf\"}"), notJson},
        {"an encoded surrogate", document("{}", "{\"password\":\"\xed\xa0\x80\"}"), notJson},
        {"a huge integer", document("{}", R"({"x":123456789012345678901234567890})"), ""},
        {"minus zero", document("{}", R"({"x":-0})"), ""},
        {"a number too large", document("{}", R"({"x":1e400})"), notJson},
        {"a tiny number", document("{}", R"({"x":1e-400})"), ""},
        {"a leading zero", document("{}", R"({"x":01})"), notJson},
        // The root and "settings" hold the nested values: the innermost of 126 is inside 127 containers.
        {"nesting at the bound", document("{}", R"({"x":)" + nestedIn(126, "0") + "}"), ""},
        {"nesting past the bound", document("{}", R"({"x":)" + nestedIn(127, "0") + "}"), notJson},
        {"too deep after a refusal", document("5", R"({"x":)" + nestedIn(127, "0") + "}"), notJson},
        {"a block given twice, the first wrong", document(R"({"Work":5,"Work":)" + kBlock + "}"), ""},
        {"a block given twice, the last wrong", document(R"({"Work":)" + kBlock + R"(,"Work":[]})"), blocked},
        {"blocks given twice, the first wrong", R"({"blocks":5,)" + valid.substr(1), ""},
        {"blocks given twice, the last wrong", valid.substr(0, valid.size() - 1) + R"(,"blocks":{"W":1}})", blocked},
        {"a member given twice, the first a text",
         document(R"({"Work":)" + replaced(kBlock, "{", R"({"timer":"x",)") + "}"), ""},
        {"a required member whose last value is null",
         document(R"({"Work":)" + replaced(kBlock, R"("customUsers":[]})", R"("customUsers":[],"customUsers":null})") +
                  "}"),
         blocked},
        {"an entry's member given twice",
         document(R"({"Work":)" + replaced(kBlock, R"("id":"0")", R"("id":5,"id":"0")") + "}"), ""},
        {"options given twice, the first wrong", document("{}", R"({"theme":1},"settings":{"theme":"dark"})"), ""},
        {"state given twice, the last wrong", document("{}", "{}", kAdditional + R"(,"additional":{})"), additional},
    };
    // Each case is held both to the tree reader and to the refusal expected, so both readers being
    // wrong in the same way would not pass.
    for (const auto& c : cases) {
        EXPECT_TRUE(readAlike(c.text)) << c.name;
        EXPECT_EQ(outcome(c.text), c.refusal) << c.name;
    }
}

// Where a key comes twice, its last value counts, and a member read in place starts again from
// what it held: null restores an option's default, and the options given twice are read afresh.
TEST(SettingsReaders, TheLastValueOfAKeyGivenTwiceCounts) {
    // "Work" is given twice, so the later one replaces the earlier and the blocks are Work and
    // Rest. In it "web" ends as c.example, and "autostart" ends null, so it is unset rather than
    // "login". The second "settings" replaces the first whole, and its "blockMode" keeps its last
    // value, "exit".
    const auto read = decodeSettings(document(
        R"({"Work":)" + kBlock + R"(,"Rest":)" + kBlock + R"(,"Work":)" +
            replaced(replaced(kBlock, R"("web":["a.example"])", R"("web":["b.example"],"web":["c.example"])"),
                     R"("autostart":"none")", R"("autostart":"login","autostart":null)") +
            "}",
        R"({"theme":"dark","theme":null,"weekStart":"monday"},"settings":{"show24hour":"true","blockMode":"x","blockMode":"exit"})"));
    ASSERT_TRUE(read) << read.reason();
    EXPECT_EQ(read->blocks.size(), 2u);
    const Block& work = read->blocks.at("Work");
    EXPECT_EQ(work.web.items(), std::vector<std::string>{"c.example"});
    EXPECT_FALSE(work.autostart);
    SubSettings expected;
    expected.show24hour = "true";
    expected.blockMode = "exit";
    EXPECT_EQ(read->settings, expected);  // the first "settings", with its "dark" and "monday", is gone
}

std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Sorted so the files are visited in one order on every file system, which keeps the failure
    // output the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Read in binary so newline translation changes no byte and the readers see the file exactly, byte
// order mark and all.
std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each file whole, behind a byte order mark, and cut short at points through it.
TEST(SettingsReaders, EveryFixtureAndFuzzSeedReadsAlike) {
    const std::filesystem::path source = STILLMOOR_SOURCE_DIR;
    std::vector<std::filesystem::path> files = filesUnder(source / "tests" / "fixtures");
    const auto seeds = filesUnder(source / "tests" / "fuzz" / "corpus");
    files.insert(files.end(), seeds.begin(), seeds.end());
    // This floor catches a wrong folder: an empty listing would let the loop pass having compared
    // nothing.
    ASSERT_GT(files.size(), 100u);
    std::size_t reading = 0;
    for (const auto& file : files) {
        const std::string text = contents(file);
        // Only this plain reading passes the counter, so `reading` counts files, not their
        // byte-order-mark or cut variants.
        EXPECT_TRUE(readAlike(text, &reading)) << file;
        EXPECT_TRUE(readAlike("\xEF\xBB\xBF" + text)) << file;
        // Cuts fall at eighths of the length: a 1000-byte file is also read at 125, 250, up to 875
        // bytes. Cut 0 and the whole file are left out, since the whole is read above.
        constexpr std::size_t kCuts = 8;
        for (std::size_t cut = 1; cut < kCuts; ++cut) {
            EXPECT_TRUE(readAlike(std::string_view(text).substr(0, text.size() * cut / kCuts))) << file << " " << cut;
        }
    }
    EXPECT_GE(reading, 7u);  // the settings documents among them read
}

// --- generated documents ------------------------------------------------------------------------

using testing::array;
using testing::JsonSpoiler;
using testing::Node;
using testing::object;
using testing::text;

// A document as the codec writes one, with `blocks` blocks and lists of up to `entries` texts.
Node settingsDocument(JsonSpoiler& random, std::size_t blocks, std::size_t entries) {
    // The members come from the reader's own field table, so a field added to blockFields is
    // generated here without change.
    Node blockList = object();
    for (std::size_t b = 0; b < blocks; ++b) {
        Node block = object();
        for (const auto& field : blockFields()) {
            const std::string key(field.key);
            // The member pointer's type decides what is written: schedules as entry objects, text
            // lists as arrays of texts, and every other field as one text. Optional texts are
            // sometimes left out, to cover an absent optional member.
            if (std::holds_alternative<std::vector<Schedule> Block::*>(field.member)) {
                Node schedule = array();
                // Entry ids count down from the drawn number to 1, and their times and breaks are
                // raw random texts, so most will not parse as times.
                for (std::size_t i = random.below(4); i > 0; --i) {
                    schedule.items.push_back(object({{"id", text(std::to_string(i))},
                                                     {"startTime", text(random.rawText())},
                                                     {"endTime", text(random.rawText())},
                                                     {"break", text(random.rawText())}}));
                }
                block.members.emplace_back(key, std::move(schedule));
            } else if (std::holds_alternative<TextList Block::*>(field.member)) {
                block.members.emplace_back(key, random.texts(entries));
            } else if (!std::holds_alternative<std::optional<std::string> Block::*>(field.member) ||
                       !random.chance(20)) {
                block.members.emplace_back(key, text(random.rawText()));
            }
        }
        // Block names are mostly "Block N" but sometimes random text, so names need not follow the
        // usual form.
        blockList.members.emplace_back(random.chance(20) ? random.rawText() : "Block " + std::to_string(b),
                                       std::move(block));
    }
    Node options = object();
    // Each option is only sometimes present, since options are optional and a missing one must
    // read the same as in the reference.
    for (const auto& option : subSettingsOptions()) {
        if (random.chance(25)) options.members.emplace_back(std::string(option.key), text(random.rawText()));
    }
    Node state = object();
    // Each of these state keys is sometimes left out, while "win10" and "users" are always written
    // as lists.
    for (const char* key :
         {"paused", "updateAvailable", "browserList", "forceExtensionInstall", "scheduleShowAll", "blocksOrder"}) {
        if (random.chance(90)) state.members.emplace_back(key, text(random.rawText()));
    }
    state.members.emplace_back("win10", random.texts(3));
    state.members.emplace_back("users", random.texts(3));
    return object(
        {{"blocks", std::move(blockList)}, {"settings", std::move(options)}, {"additional", std::move(state)}});
}

TEST(SettingsReaders, GeneratedDocumentsReadAlike) {
    struct Shape {
        std::size_t documents;
        std::size_t blocks;
        std::size_t entries;
    };
    // Many small documents and a few medium ones, of some kilobytes to a few hundred.
    for (const Shape shape : {Shape{800, 2, 3}, Shape{30, 9, 30}, Shape{2, 2, 3000}}) {
        // The seed comes from the shape, for example 800 × 31 + 3 = 24803, so each shape draws its
        // own fixed sequence and a failure repeats on every run.
        JsonSpoiler generator(static_cast<std::uint32_t>(shape.documents * 31 + shape.entries));
        std::size_t read = 0;
        for (std::size_t i = 0; i < shape.documents; ++i) {
            Node document = settingsDocument(generator, generator.below(shape.blocks + 1), shape.entries);
            // Each document is spoilt as a tree at least once and then again as written text, so
            // both structural and byte-level damage reach the readers.
            for (std::size_t changes = 1 + generator.below(3); changes > 0; --changes) generator.spoil(document);
            std::string written;
            testing::write(document, written);
            const std::string text = generator.spoilText(std::move(written));
            // The loop stops at the first document that reads differently, so one fault does not
            // flood the output with hundreds of failures.
            ASSERT_TRUE(readAlike(text, &read))
                << "document " << i << " of shape " << shape.blocks << "/" << shape.entries;
        }
        // Both outcomes are met often: the changes neither spoil every document nor leave them all.
        if (shape.documents < 100) continue;
        EXPECT_GT(read, shape.documents / 8);
        EXPECT_LT(read, shape.documents - shape.documents / 8);
    }
}

}  // namespace
}  // namespace stillmoor::shared
