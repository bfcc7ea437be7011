/*
 * Checks the two readings of a text switch: isExactlyTrue accepts only the exact text "true", and
 * isNotFalse rejects only the exact text "false".
 */
#include "shared/text_switches.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace stillmoor::shared {
namespace {

// Case, spaces and empty text count as neither, so the two functions disagree there, and an absent
// text is not false.
TEST(TextSwitches, ExactlyTrueAndNotFalseDisagreeOnlyOnTextsThatAreNeither) {
    struct Case {
        std::optional<std::string_view> text;
        bool exactlyTrue;
        bool notFalse;
    };
    for (const auto& c : {
             Case{"true", true, true},
             Case{"false", false, false},
             Case{"True", false, true},
             Case{"true ", false, true},
             Case{" false", false, true},
             Case{"FALSE", false, true},
             Case{"", false, true},
             Case{"0", false, true},
             Case{std::nullopt, false, true},
         }) {
        // Labels each case as a quoted text, or "absent" for nullopt.
        SCOPED_TRACE(c.text ? "\"" + std::string(*c.text) + "\"" : std::string("absent"));
        EXPECT_EQ(isExactlyTrue(c.text), c.exactlyTrue);
        EXPECT_EQ(isNotFalse(c.text), c.notFalse);
    }
}

// Overloads take plain strings and optional strings.
TEST(TextSwitches, TakeTextsAndOptionalTextsAsTheSettingsHoldThem) {
    EXPECT_TRUE(isExactlyTrue(std::string("true")));
    EXPECT_TRUE(isExactlyTrue(std::optional<std::string>("true")));
    EXPECT_FALSE(isExactlyTrue(std::optional<std::string>()));
    EXPECT_FALSE(isNotFalse(std::string("false")));
    EXPECT_FALSE(isNotFalse(std::optional<std::string>("false")));
    EXPECT_TRUE(isNotFalse(std::optional<std::string>()));
    // Both also work on literals at compile time.
    static_assert(isExactlyTrue("true") && !isNotFalse("false"));
}

}  // namespace
}  // namespace stillmoor::shared
