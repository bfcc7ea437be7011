/*
 * Checks Result and Status through a helper that returns either a text value or a text reason, so
 * both arms carry strings and must still be told apart. The tests also cover a move-only value
 * taken out by rvalue, a reason of enum type, and a default Status reading as success.
 */
#include "shared/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace stillmoor::shared {
namespace {

// failed(...) marks its text as the reason, and a plain std::string becomes the value, even though
// both are text.
Result<std::string> textOrReason(bool succeed) {
    if (!succeed) return failed("no text");
    return std::string("text");
}

TEST(Result, AValueAndAReasonThatAreBothTextAreNeverMistaken) {
    const auto good = textOrReason(true);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, "text");
    const auto bad = textOrReason(false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.reason(), "no text");
}

TEST(Result, HoldsValuesThatOnlyMoveAndReasonsOfAnyType) {
    enum class Why { locked, missing };
    Result<std::unique_ptr<int>, Why> held = std::make_unique<int>(7);
    ASSERT_TRUE(held);
    const std::unique_ptr<int> taken = std::move(held).value();
    EXPECT_EQ(*taken, 7);

    const Result<std::unique_ptr<int>, Why> refused = Failed{Why::locked};
    EXPECT_EQ(refused.reason(), Why::locked);
}

TEST(Result, AValueTakenFromATemporaryOutlivesIt) {
    std::string seen;
    // value() and * are used on a temporary that ends before the loop body runs, so this passes
    // only if what they give stays readable for the whole loop.
    for (char c : textOrReason(true).value()) seen += c;
    for (char c : *textOrReason(true)) seen += c;
    EXPECT_EQ(seen, "texttext");
}

TEST(Result, AStatusIsSuccessUntilGivenAReason) {
    const Status done;
    EXPECT_TRUE(done.ok());
    const Status refused = failed("the block is locked");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason(), "the block is locked");
}

}  // namespace
}  // namespace stillmoor::shared
