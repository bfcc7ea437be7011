/*
 * Checks readArguments, which reads a script message body as a JSON object of texts into the named
 * Required and Optional arguments. It also checks argument, which fetches one of them by name. A
 * body that breaks this shape reads as nothing.
 */
#include "app/ui/script_messages.h"

#include <gtest/gtest.h>

namespace stillmoor::ui {
namespace {

// Reads the three GetValue keys and lists them in a fixed order, whatever order the body gives
// them in.
std::optional<std::vector<std::string>> getValueArguments(std::string_view body) {
    auto read = readArguments<Required<"promiseId">, Required<"value">, Required<"data">>(body);
    if (!read) return std::nullopt;
    return std::vector<std::string>{argument<"promiseId">(*read), argument<"value">(*read), argument<"data">(*read)};
}

TEST(ScriptMessages, BodiesAreReadOnlyAsObjectsOfTexts) {
    using Values = std::optional<std::vector<std::string>>;
    EXPECT_EQ(getValueArguments(R"({"value":"theme","promiseId":"4","data":""})"), (Values{{"4", "theme", ""}}));
    // Extra keys that hold text are allowed and ignored.
    auto browser = readArguments<Required<"browser">>(R"({"browser":"chrome","extra":"x"})");
    ASSERT_TRUE(browser);
    EXPECT_EQ(argument<"browser">(*browser), "chrome");
    EXPECT_TRUE(readArguments<>("{}"));

    // Any key, required or not, whose value is not text rejects the whole body, as the null under
    // "other" shows.
    const char* ignored[] = {
        R"({"promiseId":"4","value":"theme"})",          // a key missing
        R"({"promiseId":4,"value":"theme","data":""})",  // a value that is not text
        R"({"promiseId":"4","value":"theme","data":"","other":null})",
        R"(["4","theme",""])",
        R"("text")",
        "",
        "{broken",
    };
    for (const char* body : ignored) EXPECT_EQ(getValueArguments(body), std::nullopt) << body;
}

TEST(ScriptMessages, AnOptionalArgumentIsAbsentWhereTheBodyLacksIt) {
    auto read = readArguments<Required<"name">, Optional<"password">, Optional<"randomText">>(
        R"({"name":"Work","randomText":"abc"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(argument<"name">(*read), "Work");
    // An absent Optional argument reads as nullopt, not as the empty string.
    EXPECT_EQ(argument<"password">(*read), std::nullopt);
    EXPECT_EQ(argument<"randomText">(*read), std::optional<std::string>("abc"));
}

}  // namespace
}  // namespace stillmoor::ui
