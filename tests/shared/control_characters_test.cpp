#include "shared/control_characters.h"

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

// Text another program set is shown in one console line: its control characters written out, and
// a long one cut after the last whole character that fits, never inside one or its escape.
TEST(ControlCharacters, TextIsShownInOneLineCutAfterAWholeCharacter) {
    struct Case {
        std::string_view text;
        std::size_t longest;
        std::string_view shown;
    };
    const Case cases[] = {
        {"a\nb\x1b[2J\t\xc2\x9b", 100, "a\\nb\\x1b[2J\\t\\u009b"},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abc..."},
        {"ab\xc3\xa4\xc3\xa4", 5, "ab..."},
        {"ab\xc3\xa4\xc3\xa4xy", 7, "ab\xc3\xa4..."},
        {"ab\ncd", 5, "ab..."},
        {"ab\ncdef", 7, "ab\\n..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shownInOneLine(c.text, c.longest), c.shown);
    }
    EXPECT_EQ(shownPath("/root/line\nbreak/data-app.db"), "/root/line\\nbreak/data-app.db");
}

}  // namespace
}  // namespace stillmoor::shared
