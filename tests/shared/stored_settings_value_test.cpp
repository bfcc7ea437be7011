#include "shared/stored_settings_value.h"

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

TEST(StoredSettingsValue, EncodingRaisesEachByteByTheShiftAsUpperCaseHex) {
    EXPECT_EQ(encodeStoredSettings("{}", 10), "SMB108587");
    EXPECT_EQ(encodeStoredSettings("{}", 99), "SMB99DEE0");
    EXPECT_EQ(encodeStoredSettings("", 47), "SMB47");
    // 0xF0 + 0x10 wraps around to 0x00; 0x01 + 0x10 is written with a leading zero.
    EXPECT_EQ(encodeStoredSettings("\xf0\x01", 16), "SMB160011");
}

TEST(StoredSettingsValue, ReadingRuleTable) {
    struct Case {
        std::string_view value;
        std::optional<std::string> json;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {R"({"a":1})", R"({"a":1})"s},  // plain form, unchanged
        {"smb108587", "smb108587"s},    // lower-case prefix: plain text
        {"SMB108587", "{}"s},
        {"SMB168b8d", "{}"s},      // lower-case digits
        {"SMB00-07B7D", "\0{}"s},  // "-0" reads as 0
        {"SMB10+A8587", "\0{}"s},  // "+A" reads as 10
        {"SMB10G18587", "{}"s},    // "G1" is skipped
        {"SMB10-18587", "{}"s},    // "-1" is skipped
        {"SMB10\xc3\xa4"
         "18587",
         "{}"s},               // "ä1" is one pair and skipped
        {"SMB+17C7E", "{}"s},  // signed one-digit shifts
        {"SMB-97274", "{}"s},
        {"SMB-07B7D", "{}"s},
        {"SMB10", ""s},              // shift without body
        {"SMB992607", "\xc3\xa4"s},  // bytes that wrapped around when written
        {"SMB10\xc3\xa4"
         "8587",
         std::nullopt},                // "ä" is one character: odd body
        {"SMB108587F", std::nullopt},  // odd body
        {"SMB10858", std::nullopt},    // truncated
        {"SMB1", std::nullopt},        // too short for the shift
        {"SMB", std::nullopt},
        {"SMBx18587", std::nullopt},  // shift holds a letter
        {"SMB 18587", std::nullopt},  // shift holds a blank
        {"SMB+-8587", std::nullopt},
        {"SMB\xc3\xa4"
         "18587",
         std::nullopt},             // shift holds a non-ASCII character
        {"SMB10FF", std::nullopt},  // 0xF5 is no UTF-8
        {"SMB1009", std::nullopt},  // 0x09 - 10 wraps to 0xFF, no UTF-8
        {"SMB10CD", std::nullopt},  // a lead byte without its continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readStoredSettingsValue(c.value), c.json) << c.value;
    }
}

TEST(StoredSettingsValue, MultiByteTextRoundTripsWithEveryShift) {
    const std::string text = "{\"name\":\"Nacht \xc3\xa4 \xe5\xa4\x9c \xf0\x9f\x98\x80\",\"x\":\"\\u0000\"}";
    for (int shift = 10; shift <= 99; ++shift) {
        const std::string stored = encodeStoredSettings(text, shift);
        ASSERT_EQ(stored.size(), 5 + 2 * text.size());
        EXPECT_EQ(readStoredSettingsValue(stored), text) << shift;
        EXPECT_EQ(decodeStoredSettings(std::string_view(stored).substr(5), shift), text) << shift;
    }
}

}  // namespace
}  // namespace stillmoor::shared
