/*
 * Checks that the relay's reply builder writes, byte for byte, the block map that encoding each
 * record whole and only then testing it against kBlockMapLimit gives, whether record sizes come
 * from RecordSizes held beforehand or are measured during the build. referenceReply is that
 * whole-record builder. blockMapOf cuts the map out of a finished reply so its length can be
 * measured. The first test takes each shape from boundaryCases and measures its map with an empty
 * filler. It then retries with fillers that reach the limit exactly and pass it by one byte. The
 * second test runs fixed cases, and the third compares encodedTextSize with the JSON library's own
 * dump.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "relay/block_evaluation.h"
#include "relay/record_sizes.h"
#include "relay/reply_envelope.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"
#include "tests/relay/relay_fixture.h"

namespace stillmoor::relay {
namespace {

using Json = nlohmann::ordered_json;

// The reply as the builder wrote it before it measured records ahead: each record filled and
// encoded whole, its lists in it, and only then tested against the limit.
BuiltReply referenceReply(const shared::Settings& settings, Date now, UsageSource& usage) {
    BuiltReply reply;
    const BuildClock clock = BuildClock::at(now);
    const UsageBuild usageBuild(usage);
    // The same "false" is passed to buildBrowserString in the tests below, so both replies share
    // the envelope around the map.
    reply.browserString = writeReply(settings, "false", [&](std::string& text) {
        // start is where the block map begins inside the whole reply, so text.size() - start is
        // the map's length so far; emptyMap is where the first entry goes, which tells whether a
        // comma is needed.
        const std::size_t start = text.size();
        text += R"({"blocks":{)";
        const std::size_t emptyMap = text.size();
        bool failed = false;
        const auto add = [&](std::string_view name, const RelayBlockInfo& record) {
            if (failed) return;
            std::optional<std::string> encoded;
            try {
                // nlohmann's dump throws on a string that is not valid UTF-8 under its default
                // error handler, so encoded stays empty for such a record.
                encoded = toJson(record).dump();
            } catch (const Json::exception&) {}
            const std::string quotedName = jsonText(name);
            const bool first = text.size() == emptyMap;
            // Bytes the entry would add: a comma unless first, the quoted name, a colon and the
            // encoded record; for a second record "B" whose encoding is 20 bytes, 1 + 3 + 1 + 20 =
            // 25.
            const std::size_t entry = (first ? 0 : 1) + quotedName.size() + 1 + (encoded ? encoded->size() : 0);
            // The 2 reserves the closing "}}". A record that does not fit is skipped without
            // failing, so later smaller records may still go in; because this check comes first, a
            // record that could not be encoded but would not fit anyway leaves the map untouched.
            if (text.size() - start + 2 + entry > kBlockMapLimit) return;
            // A record that fits but cannot be encoded throws away every entry written so far and
            // leaves the map as "{}"; failed then stops every later add and the closing braces.
            if (!encoded) {
                failed = true;
                text.resize(start);
                text += "{}";
                return;
            }
            text += (first ? "" : ",") + quotedName + ":" + *encoded;
        };
        for (const auto& [name, block] : settings.blocks) {
            // Device blocks get no entry at all, whereas blocks not enabled still send a default
            // record.
            if (shared::isDeviceBlockName(name)) continue;
            if (!shared::isExactlyTrue(block.enabled)) {
                add(name, makeDefaultRelayBlockInfo());
                continue;
            }
            BlockState state = selectBlock(block, kUser, clock);
            // Only a block active now has its break step run and its lists filled; any other block
            // sends the record selectBlock made, which is why long or unencodable lists on such
            // blocks never reach the map.
            if (state.activeNow) {
                // reply.magicSeconds is handed to the break step, and the tests compare it between
                // both builders.
                const BreakResult result =
                    runBreakStep(name, block, settings.settings, state, clock, usage, reply.magicSeconds);
                fillLists(block, result.outcome, state.record);
                fillRecord(block, settings.settings, result, state.record);
            }
            add(name, state.record);
        }
        // A failed map was already written as "{}", so only one that did not fail is closed here.
        if (!failed) text += "}}";
    });
    return reply;
}

// The block map of a reply, as written between its neighbours.
std::string_view blockMapOf(std::string_view reply) {
    // Both markers include the space after the colon as the envelope writes it; the map is exactly
    // what lies between them.
    constexpr std::string_view before = R"("blockListInfo": )";
    constexpr std::string_view after = R"(, "statsEnabled": )";
    const auto start = reply.find(before) + before.size();
    return reply.substr(start, reply.find(after) - start);
}

// Settings whose block "Z", visited last, holds `filler` in one of its texts.
using Shape = std::function<shared::Settings(const std::string& filler)>;

shared::Settings lastBlockWith(std::function<void(shared::Block&, const std::string&)> place, const std::string& filler,
                               shared::Settings settings = {}) {
    // Every shape's block starts as one enabled block with a.com before place puts the filler in.
    shared::Block block = enabledBlock({"a.com"});
    place(block, filler);
    settings.blocks["Z"] = block;
    return settings;
}

struct SizeCase {
    const char* what;
    Shape shape;
    // Seconds of use every block has had: an allowance's websites are open while time is left.
    std::int64_t used = 0;
};

// Websites, exceptions and titles with every kind of character the encoder escapes or passes.
const std::vector<std::string> kEscapedTexts = {"q\"uote",
                                                "back\\slash",
                                                "\b\f\n\r\t",
                                                std::string("\x00\x01\x1f", 3),
                                                "\x7f/",
                                                "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e",
                                                ""};

std::vector<SizeCase> boundaryCases() {
    const auto websites = [](shared::Block& block, const std::string& filler) { block.web.push_back(filler); };
    return {
        {"escaped websites and a password lock",
         [](const std::string& f) {
             return lastBlockWith(
                 [](shared::Block& block, const std::string& filler) {
                     block.lock = "password";
                     block.password = "secret";
                     block.web = kEscapedTexts;
                     block.web.push_back(filler);
                 },
                 f);
         }},
        {"escaped exceptions",
         [](const std::string& f) {
             return lastBlockWith(
                 [](shared::Block& block, const std::string& filler) {
                     block.exceptions = kEscapedTexts;
                     block.exceptions.push_back(filler);
                 },
                 f);
         }},
        {"titles among entries that are not sent, without websites or exceptions",
         [](const std::string& f) {
             return lastBlockWith(
                 [](shared::Block& block, const std::string& filler) {
                     block.web.clear();
                     block.exceptions.clear();
                     // Entries of several prefixes and bytes, of which only titles are expected in
                     // the record, so the filler goes into a title.
                     block.apps = {"title:T\"", "app:Not sent.app:\xff", "title:", "file:/x\xff", "title:" + filler};
                 },
                 f);
         }},
        {"an allowance open",
         [](const std::string& f) {
             // This case alone gives Z 600 seconds of use, which leaves time in the allowance, so
             // its websites are open and the filler is sent.
             return lastBlockWith(
                 [](shared::Block& block, const std::string& filler) {
                     block.breaks = "allowance,30,m,day,0,6,0";
                     block.web.push_back(filler);
                 },
                 f);
         },
         600},
        {"after a block sent and one not enabled",
         [=](const std::string& f) {
             shared::Settings before;
             before.blocks["A"] = enabledBlock(kEscapedTexts);
             // B is the block not enabled named by the case, so its default record precedes Z in
             // the map.
             before.blocks["B"] = shared::makeDefaultBlock();
             return lastBlockWith(websites, f, before);
         }},
        {"a long name whose bytes are replaced and escaped",
         [](const std::string& f) {
             shared::Settings settings;
             // The name carries most of the bytes, including some that are not UTF-8 and a quote,
             // and the filler website makes up the rest.
             settings.blocks["Z\xff\"" + std::string(5000, 'n')] = enabledBlock({f});
             return settings;
         }},
    };
}

// For each shape, a filler as long as takes the map to the limit exactly, and one byte longer: the
// record goes in, then is left out, and each reply is byte for byte what encoding every record
// whole gave.
TEST(ReplySizes, RecordsAtTheLimitAreTakenOrLeftOutAsWhenEachWasEncodedWhole) {
    for (const auto& [what, shape, used] : boundaryCases()) {
        FakeUsage usage;
        usage.seconds["Z"] = used;
        const Date now = tuesday(12, 0);
        // The map with an empty filler is the smallest the shape gives; an 'x' needs no escape, so
        // each filler byte adds exactly one byte to the map.
        const std::size_t smallest = blockMapOf(referenceReply(shape(""), now, usage).browserString).size();
        ASSERT_LT(smallest, kBlockMapLimit) << what;
        // If that smallest map were 300 bytes, a filler of kBlockMapLimit - 300 bytes makes the
        // map exactly the limit, and one more byte pushes Z out.
        const std::size_t room = kBlockMapLimit - smallest;
        for (const std::size_t length : {room, room + 1}) {
            const shared::Settings settings = shape(std::string(length, 'x'));
            const BuiltReply expected = referenceReply(settings, now, usage);
            // The reference itself must take Z at room and drop it at room + 1, so the comparison
            // really crosses the boundary.
            EXPECT_EQ(blockMapOf(expected.browserString).find(R"("Z)") != std::string_view::npos, length == room)
                << what;
            // Sizes measured from the settings before the build and handed to it by pointer, as a
            // held copy.
            const RecordSizes held(settings);
            const BuiltReply built = buildBrowserString({settings, "false", kUser, now, usage, &held});
            EXPECT_EQ(built.browserString, expected.browserString) << what << ", " << length;
            EXPECT_EQ(built.magicSeconds, expected.magicSeconds) << what;
        }
    }
}

// Replies around the limit and around texts the encoder refuses, each byte for byte what encoding
// every record whole gave, whether the sizes were measured with the settings held or during the
// build.
TEST(ReplySizes, RepliesAreWhatEncodingEveryRecordWholeGave) {
    // tooLarge alone passes the limit once quoted; two halves each fit, but together they pass it,
    // so the second cannot go in.
    const std::string tooLarge(kBlockMapLimit, 'x');
    const std::string half(kBlockMapLimit / 2, 'x');
    const auto blocks = [](std::vector<std::pair<std::string, shared::Block>> list) {
        shared::Settings settings;
        for (auto& [name, block] : list) settings.blocks[name] = std::move(block);
        return settings;
    };
    // Takes the block by value, so each case changes its own copy of enabledBlock's result.
    const auto with = [](shared::Block block, const std::function<void(shared::Block&)>& change) {
        change(block);
        return block;
    };
    struct Case {
        const char* what;
        shared::Settings settings;
    };
    const std::vector<Case> cases = {
        {"no block", {}},
        {"a device block and a block", blocks({{"Frostlock,D", enabledBlock({tooLarge})}, {"W", enabledBlock()}})},
        {"a record past the limit between two that fit",
         blocks({{"A", enabledBlock()}, {"B", enabledBlock({tooLarge})}, {"C", enabledBlock({"c.com"})}})},
        {"two halves: the second no longer fits",
         blocks({{"A", enabledBlock({half})}, {"B", enabledBlock({half})}, {"C", enabledBlock()}})},
        {"a website that is not UTF-8, where it fits",
         blocks({{"A", enabledBlock()}, {"B", enabledBlock({"\xff.com"})}, {"C", enabledBlock()}})},
        {"a website that is not UTF-8, where it would not fit anyway",
         blocks({{"A", enabledBlock()}, {"B", enabledBlock({tooLarge, "\xff.com"})}, {"C", enabledBlock()}})},
        {"an exception that is not UTF-8",
         blocks({{"A", with(enabledBlock(), [](auto& b) { b.exceptions = {"a.com/\xc0\xaf"}; })}})},
        {"a title that is not UTF-8",
         blocks({{"A", with(enabledBlock(), [](auto& b) { b.apps = {"title:\xed\xa0\x80"}; })}})},
        {"a lock text that is not UTF-8",
         blocks({{"A", with(enabledBlock({tooLarge}), [](auto& b) { b.lock = "\xf4\x90\x80\x80"; })},
                 {"B", with(enabledBlock(), [](auto& b) { b.lock = "\xf4\x90\x80\x80"; })}})},
        {"a running break sends no lists, however long",
         blocks({{"A", with(enabledBlock({tooLarge, "\xff"}),
                            [](auto& b) { b.breaks = "randomText,x,15,y,break,2024,3,12,12,5,30,a,b,c"; })}})},
        {"a block not yet started sends no lists",
         blocks({{"A", with(enabledBlock({tooLarge}), [](auto& b) { b.startTime = "2024,3,13,0,0"; })}})},
        {"a block not enabled sends no lists",
         blocks({{"A", with(enabledBlock({tooLarge}), [](auto& b) { b.enabled = "false"; })}})},
    };
    for (const auto& [what, settings] : cases) {
        // A fresh FakeUsage per case, so no case sees another's use.
        FakeUsage usage;
        const BuiltReply expected = referenceReply(settings, tuesday(12, 0), usage);
        const RecordSizes held(settings);
        // Each case is built twice, with sizes held from the settings and with a null pointer,
        // where the builder measures during the build; both must equal the one reference.
        for (const RecordSizes* sizes : {&held, static_cast<const RecordSizes*>(nullptr)}) {
            const BuiltReply built = buildBrowserString({settings, "false", kUser, tuesday(12, 0), usage, sizes});
            EXPECT_EQ(built.browserString, expected.browserString) << what;
            EXPECT_EQ(built.magicSeconds, expected.magicSeconds) << what;
        }
    }
}

// The size of a text as the encoder writes it, or its refusal, for texts of the bytes where
// encoders differ: escapes, the ends of each UTF-8 range, and sequences cut short or too long.
TEST(ReplySizes, TextSizesAreTheEncodersOwn) {
    // The library's own answer: the length of the quoted, escaped text dump writes, or nullopt
    // where dump throws.
    const auto encoder = [](const std::string& text) -> std::optional<std::size_t> {
        try {
            return Json(text).dump().size();
        } catch (const Json::exception&) {
            return std::nullopt;
        }
    };
    std::vector<std::string> texts = kEscapedTexts;
    for (const char* text : {"\xc2\x80",
                             "\xdf\xbf",
                             "\xe0\xa0\x80",
                             "\xef\xbf\xbf",
                             "\xf0\x90\x80\x80",
                             "\xf4\x8f\xbf\xbf",
                             "\xc0\x80",
                             "\xc1\xbf",
                             "\xe0\x9f\xbf",
                             "\xed\xa0\x80",
                             "\xed\xbf\xbf",
                             "\xf0\x8f\xbf\xbf",
                             "\xf4\x90\x80\x80",
                             "\xf5\x80\x80\x80",
                             "\xff",
                             "\x80",
                             "\xc3",
                             "\xe2\x82",
                             "\xf0\x9d\x84",
                             "a\xe2\x82\xac\x80",
                             "\xef\xbb\xbf"}) {
        texts.emplace_back(text);
    }
    // Short texts drawn from those bytes, and from every byte.
    const std::string interesting = std::string(
        "\x00\x08\x09\x1f\x20\x22\x2f\x5c\x7f\x80\xbf\xc2\xdf\xe0\xed\xef"
        "\xf0\xf4\xf5\xffz",
        21);
    // The fixed seed 101 makes every run check the same 20,000 texts.
    std::mt19937 random(101);
    for (int i = 0; i < 20'000; ++i) {
        // Lengths run from 0 to 6 bytes; even draws pick bytes from interesting, and odd draws
        // pick any byte from 0 to 255.
        std::string text(random() % 7, ' ');
        for (char& byte : text) {
            byte = i % 2 == 0 ? interesting[random() % interesting.size()] : static_cast<char>(random() % 256);
        }
        texts.push_back(std::move(text));
    }
    // PrintToString shows a failing text with its bytes escaped, so it can be read in the output.
    for (const auto& text : texts) EXPECT_EQ(encodedTextSize(text), encoder(text)) << ::testing::PrintToString(text);
}

}  // namespace
}  // namespace stillmoor::relay
