#include "app/enforcement/password_attempts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::enforcement {
namespace {

using Verdict = PasswordTry::Verdict;

// Sunday 1 March 2026, 13:00 in Berlin.
const Date kStart = Date::fromSecondsSince1970(1772366400);

// One request of one try at `seconds` after the start.
PasswordTry tryAt(agent::PasswordTries& tries, double seconds, std::string_view password, std::string_view given) {
    PasswordAttempts attempts(tries, kStart.plusSeconds(seconds));
    return attempts.check(password, given);
}

TEST(PasswordAttempts, TheWaitGrowsAfterTheFreeWrongTriesToAMinute) {
    const std::vector<std::pair<int, double>> cases = {{0, 0},  {4, 0},  {5, 10}, {6, 20},
                                                       {7, 40}, {8, 60}, {9, 60}, {1000, 60}};
    for (const auto& [wrong, wait] : cases) EXPECT_EQ(waitAfterWrongTries(wrong), wait) << wrong;
}

// Each step is a request of its own, made at its second.
TEST(PasswordAttempts, EveryTryAfterTheFreeOnesIsRefusedUnreadUntilItsWaitHasPassed) {
    struct Step {
        double seconds;
        std::string given;
        Verdict verdict;
        std::string refusal = "";
    };
    const std::vector<Step> steps = {
        {0, "a", Verdict::wrong},
        {1, "b", Verdict::wrong},
        {2, "c", Verdict::wrong},
        {3, "d", Verdict::wrong},
        {4, "e", Verdict::wrong},
        // Ten seconds from the fifth, even the right one is not read.
        {4.5, "secret", Verdict::waiting, "Too many wrong passwords. Try again in 10 seconds."},
        {13.5, "f", Verdict::waiting, "Too many wrong passwords. Try again in 1 second."},
        {14, "f", Verdict::wrong},
        {20, "secret", Verdict::waiting, "Too many wrong passwords. Try again in 14 seconds."},
        {34, "g", Verdict::wrong},
        {35, "secret", Verdict::waiting, "Too many wrong passwords. Try again in 39 seconds."},
        {74, "h", Verdict::wrong},
        {75, "h", Verdict::waiting, "Too many wrong passwords. Try again in 59 seconds."},
        // A clock put back waits no longer than the wait itself.
        {-500, "h", Verdict::waiting, "Too many wrong passwords. Try again in 60 seconds."},
        {134, "secret", Verdict::right},
        // The right one cleared the count.
        {135, "i", Verdict::wrong},
        {136, "secret", Verdict::right},
    };
    agent::PasswordTries tries;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.seconds) + " " + step.given);
        const auto tried = tryAt(tries, step.seconds, "secret", step.given);
        EXPECT_EQ(tried.verdict, step.verdict);
        EXPECT_EQ(tried.refusal, step.refusal);
    }
}

// A clock set back before the last wrong try: the wait runs its own length from the first try
// made then, and the right password is taken once it has passed, the clock still set back.
TEST(PasswordAttempts, AClockSetBackMakesTheWaitNoLongerThanItsOwnLength) {
    for (const double back : {-3600.0, -86400.0}) {
        SCOPED_TRACE(back);
        agent::PasswordTries tries;
        for (int wrong = 0; wrong < kFreeWrongTries; ++wrong) tryAt(tries, wrong, "secret", "guess");
        const struct {
            double seconds;
            std::string given;
            Verdict verdict;
            std::string refusal = "";
        } steps[] = {
            {back, "secret", Verdict::waiting, "Too many wrong passwords. Try again in 10 seconds."},
            {back + 9.5, "secret", Verdict::waiting, "Too many wrong passwords. Try again in 1 second."},
            {back + 10, "secret", Verdict::right},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.seconds);
            const auto tried = tryAt(tries, step.seconds, "secret", step.given);
            EXPECT_EQ(tried.verdict, step.verdict);
            EXPECT_EQ(tried.refusal, step.refusal);
        }
    }
}

TEST(PasswordAttempts, OneRequestIsOneTryHoweverOftenItComparesAPassword) {
    agent::PasswordTries tries;
    for (int request = 0; request < kFreeWrongTries - 1; ++request) {
        PasswordAttempts attempts(tries, kStart);
        for (int compared = 0; compared < 3; ++compared)
            EXPECT_EQ(attempts.check("secret", "guess").verdict, Verdict::wrong);
    }
    EXPECT_EQ(tryAt(tries, 0, "secret", "guess").verdict, Verdict::wrong);
    EXPECT_TRUE(tryAt(tries, 0, "secret", "secret").waiting());
}

TEST(PasswordAttempts, EachPasswordCountsApartAndNothingTypedOrNothingToGuessIsNoTry) {
    agent::PasswordTries tries;
    for (int wrong = 0; wrong < kFreeWrongTries; ++wrong) tryAt(tries, 0, "parent", "guess");
    EXPECT_TRUE(tryAt(tries, 0, "parent", "parent").waiting());
    // Another password, wherever it is typed, has its own count.
    EXPECT_TRUE(tryAt(tries, 0, "settings", "settings").right());

    for (int empty = 0; empty < 2 * kFreeWrongTries; ++empty) {
        EXPECT_EQ(tryAt(tries, 0, "settings", "").verdict, Verdict::notGiven);
        EXPECT_EQ(tryAt(tries, 0, "", "guess").verdict, Verdict::wrong);
    }
    EXPECT_TRUE(tryAt(tries, 0, "settings", "settings").right());
    // An empty password opens with an empty text.
    EXPECT_TRUE(tryAt(tries, 0, "", "").right());
}

}  // namespace
}  // namespace stillmoor::enforcement
