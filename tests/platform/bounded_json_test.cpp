#include "platform/bounded_json.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace stillmoor::platform {
namespace {

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    return text + std::string(depth, '}');
}

TEST(BoundedJson, ValuesWithinTheBoundsAreReadAndOthersAreNot) {
    struct Case {
        std::string text;
        JsonBounds bounds;
        bool read;
    };
    const Case cases[] = {
        {R"({"a":[1,"two",{"b":null}]})", {100}, true},
        {R"({"a":[1,"two",{"b":null}]})", {10}, false},  // longer than allowed
        {nestedArrays(3), {100, 3}, true},
        {nestedArrays(4), {100, 3}, false},
        {nestedObjects(3), {100, 3}, true},
        {nestedObjects(4), {100, 3}, false},
        {R"(["[[[[", "{{{{"])", {100, 1}, true},  // brackets in strings are no nesting
        {"[1,", {100}, false},
        {"", {100}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseBoundedJson(c.text, c.bounds).has_value(), c.read) << c.text;
        EXPECT_EQ(parseBoundedOrderedJson(c.text, c.bounds).has_value(), c.read) << c.text;
    }
    EXPECT_EQ(parseBoundedJson(R"({"b":1,"a":2})", {100}), (nlohmann::json{{"a", 2}, {"b", 1}}));
    EXPECT_EQ(parseBoundedOrderedJson(R"({"b":1,"a":2})", {100})->dump(), R"({"b":1,"a":2})");
}

// 600 KB of nested arrays in a defaults file once ended the agent, its client and the Safari
// extension: the value was read, then copied, and the copy recursed as deep as the value went.
TEST(BoundedJson, ADocumentNestedWithoutEndIsRefusedWhileItIsRead) {
    const auto deep = nestedArrays(300'000);
    EXPECT_FALSE(parseBoundedJson(deep, {deep.size()}));
    auto withinBound = parseBoundedJson(nestedArrays(kMostJsonNesting), {deep.size()});
    ASSERT_TRUE(withinBound);
    const nlohmann::json copy = *withinBound;
    EXPECT_EQ(copy.dump(), nestedArrays(kMostJsonNesting));
}

}  // namespace
}  // namespace stillmoor::platform
