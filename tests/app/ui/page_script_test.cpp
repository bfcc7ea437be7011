/*
 * Checks that javaScriptString and the resolvePromise script builders give scripts that
 * callArguments reads back as exactly the text, id or JSON value passed in. The inputs include
 * quotes, backslashes, closing script tags, line and paragraph separators, invalid UTF-8 and empty
 * input.
 */
#include "app/ui/page_script.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/app/ui/page_calls.h"

namespace stillmoor::ui {
namespace {

using testing::callArguments;
using testing::resolution;

// Texts that would end, alter or escape a literal spliced in unescaped.
const std::string kHostileTexts[] = {
    "it's",
    "say \"hi\"",
    "back\\slash \\\" and \\'",
    "</script><script>alert(1)</script>",
    "line\u2028separator\u2029paragraph",
    "\u2028\u2029\u2014\u2028dash\u2020\u2029",
    "tab\tnew\nline\rreturn",
    "zero\u200dwidth\u00adsoft",
    "');alert(1);('",
    "${alert(1)}`",
    "",
};

TEST(PageScript, EveryTextReachesThePageAsOneLiteralOfTheSameText) {
    for (const auto& text : kHostileTexts) {
        const auto literal = javaScriptString(text);
        // None of the three line-ending characters may appear raw in the literal.
        EXPECT_EQ(literal.find('\n'), std::string::npos) << literal;
        EXPECT_EQ(literal.find("\u2028"), std::string::npos) << literal;
        EXPECT_EQ(literal.find("\u2029"), std::string::npos) << literal;
        auto arguments = callArguments("f(" + literal + ");", "f");
        ASSERT_TRUE(arguments) << literal;
        EXPECT_EQ(*arguments, nlohmann::json::array({text})) << literal;
    }
}

TEST(PageScript, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // The invalid byte 0xff becomes U+FFFD, written as the bytes EF BF BD, between the quotes.
    EXPECT_EQ(javaScriptString("a\xff"
                               "b"),
              "\"a\xef\xbf\xbd"
              "b\"");
}

TEST(PageScript, ResolvePromiseCarriesTheIdAndATextOrAJsonValue) {
    // The id is as hostile as the texts, so it must also come back as one string argument.
    const std::string hostileId = "7', alert(1), '";
    for (const auto& text : kHostileTexts) {
        auto answer = resolution(resolvePromiseWithText(hostileId, text));
        ASSERT_TRUE(answer) << text;
        EXPECT_EQ(answer->promiseId, hostileId);
        EXPECT_EQ(answer->payload, text);
    }

    // The JSON text is spliced in as the second argument, with null as the third.
    EXPECT_EQ(resolvePromiseWithJson("7", R"({"a":["b"]})"), R"(resolvePromise("7", {"a":["b"]}, null);)");
    // A key holding U+2028, a closing script tag, a quote and a backslash must come back as the
    // same document.
    const nlohmann::json document = {{"blocks", {{"Work\u2028</script>'\\", nlohmann::json::object()}}}};
    auto answer = resolution(resolvePromiseWithJson("1", document.dump()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload, document);
}

}  // namespace
}  // namespace stillmoor::ui
