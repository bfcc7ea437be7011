/*
 * Checks the exchange and update operations of UserDefaults. Most tests run one set of checks
 * against both a file-backed suite and FakeUserDefaults through the base pointer, so both must
 * behave alike. exchange returns whether it wrote and, only when it did, the value the key held.
 * update and updateKeys hand the current values to a callback; it may change them, remove them
 * through an empty optional, or decline, and all keys land in one write or none do. Two or more
 * suite objects opened on one file stand for separate processes, so the concurrency tests show
 * that reads and writes go through the shared file.
 */
#include <algorithm>
#include <chrono>
#include <numeric>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_user_defaults.h"
#include "platform/user_defaults.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

using Value = UserDefaults::Value;

TEST(UserDefaultsExchange, ReturnsWhatTheKeyHeldAndStoresTheReplacement) {
    testing::TempRoot root;
    auto file = openUserDefaults(root.paths(), kAppGroupSuite);
    ASSERT_TRUE(file);
    FakeUserDefaults fake;
    for (UserDefaults* defaults : {static_cast<UserDefaults*>(file.get()), static_cast<UserDefaults*>(&fake)}) {
        // On a key that was never set, the exchange still writes and reports an empty previous
        // value.
        auto first = defaults->exchange("safariStats", Value::object());
        EXPECT_TRUE(first.written);
        EXPECT_EQ(first.previous, std::nullopt);

        ASSERT_TRUE(defaults->set("safariStats", Value::object({{"example.com", 12.0}})));
        auto second = defaults->exchange("safariStats", Value::object());
        EXPECT_TRUE(second.written);
        EXPECT_EQ(second.previous, Value::object({{"example.com", 12.0}}));
        EXPECT_EQ(defaults->value("safariStats"), Value::object());
    }
}

TEST(UserDefaultsExchange, AFailedWriteTakesNothing) {
    testing::TempRoot root;
    FailingFileSystem fileSystem;
    auto defaults = openUserDefaults(root.paths(), kAppGroupSuite, fileSystem);
    ASSERT_TRUE(defaults);
    ASSERT_TRUE(defaults->set("safariStats", Value::object({{"example.com", 12.0}})));

    // With the atomic replace failing, the exchange must report no previous value, since the old
    // value stays stored and taking it would hand it out twice.
    fileSystem.fail(FileOperation::replaceAtomically);
    auto taken = defaults->exchange("safariStats", Value::object());
    EXPECT_FALSE(taken.written);
    EXPECT_EQ(taken.previous, std::nullopt);
    EXPECT_EQ(defaults->value("safariStats"), Value::object({{"example.com", 12.0}}));

    FakeUserDefaults fake;
    ASSERT_TRUE(fake.set("safariStats", 1));
    // The fake's switch for failed writes gives the same outcome: nothing written and the old
    // value kept.
    fake.setWritesFail(true);
    EXPECT_FALSE(fake.exchange("safariStats", 0).written);
    EXPECT_EQ(fake.value("safariStats"), 1);
}

// Two suite objects on one file stand for two processes: one hands over numbered values, each
// only once the last was taken; the other takes them. Every value is taken exactly once.
TEST(UserDefaultsExchange, AValueWrittenByAnotherWriterIsNeverOverwrittenUntaken) {
    testing::TempRoot root;
    auto producer = openUserDefaults(root.paths(), kAppGroupSuite);
    auto consumer = openUserDefaults(root.paths(), kAppGroupSuite);
    ASSERT_TRUE(producer && consumer);
    constexpr int kCount = 40;
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;

    std::thread handing([&] {
        // i advances only when the set succeeds, and the deadline ends the loop even if the
        // consumer stops taking.
        for (int i = 1; i <= kCount && std::chrono::steady_clock::now() < deadline;) {
            auto current = producer->value("counts");
            // Missing or 0 means the last number was taken. Anything else is spun on, so a number
            // is never written over one still waiting.
            if (current && *current != 0) continue;
            if (producer->set("counts", i)) ++i;
        }
    });
    std::vector<int> taken;
    while (taken.size() < kCount && std::chrono::steady_clock::now() < deadline) {
        // Swapping in 0 takes the waiting number and marks it taken in one step. A separate read
        // and write could lose a number written in between.
        auto exchanged = consumer->exchange("counts", 0);
        if (!exchanged.written) {
            ADD_FAILURE() << "the exchange was not written";
            break;
        }
        // A number overwritten before it was taken would leave a gap in 1..40, and one taken twice
        // would appear twice.
        if (exchanged.previous && *exchanged.previous != 0) taken.push_back(exchanged.previous->get<int>());
    }
    handing.join();

    std::vector<int> expected;
    for (int i = 1; i <= kCount; ++i) expected.push_back(i);
    EXPECT_EQ(taken, expected);
}

TEST(UserDefaultsUpdate, ChangesWhatTheKeyHoldsAndWritesNothingWhenItStaysTheSame) {
    testing::TempRoot root;
    auto file = openUserDefaults(root.paths(), kStandardSuite);
    ASSERT_TRUE(file);
    FakeUserDefaults fake;
    for (UserDefaults* defaults : {static_cast<UserDefaults*>(file.get()), static_cast<UserDefaults*>(&fake)}) {
        // Appends the list's current size: on the missing key the first call gives [0] and the
        // second [0, 1].
        auto append = [](const std::optional<Value>& current) {
            Value list = current ? *current : Value::array();
            list.push_back(list.size());
            return std::optional<Value>(list);
        };
        EXPECT_TRUE(defaults->update("queue", append));
        EXPECT_TRUE(defaults->update("queue", append));
        EXPECT_EQ(defaults->value("queue"), Value::array({0, 1}));
        // Returning the current value unchanged still succeeds, and the fake's write count below
        // shows it wrote nothing.
        EXPECT_TRUE(defaults->update("queue", [](const auto& current) { return current; }));
        // An empty optional removes the key.
        EXPECT_TRUE(defaults->update("queue", [](const auto&) { return std::optional<Value>(); }));
        EXPECT_EQ(defaults->value("queue"), std::nullopt);
        if (defaults == &fake) {
            // The two appends and the removal.
            EXPECT_EQ(fake.writes().size(), 3u);  // the unchanged value was not written
        }
    }
}

// Safari's extension adds to three dictionaries of counts, bounded together, in one write.
TEST(UserDefaultsUpdate, SeveralKeysChangeTogetherOrNotAtAll) {
    testing::TempRoot root;
    auto file = openUserDefaults(root.paths(), kAppGroupSuite);
    ASSERT_TRUE(file);
    FakeUserDefaults fake;
    const std::string_view keys[] = {"a", "b", "c"};
    for (UserDefaults* defaults : {static_cast<UserDefaults*>(file.get()), static_cast<UserDefaults*>(&fake)}) {
        ASSERT_TRUE(defaults->set("a", 1));
        ASSERT_TRUE(defaults->set("c", 3));
        // The span follows the order of keys, so the unset "b" arrives empty, and resetting
        // values[2] removes "c".
        EXPECT_TRUE(defaults->updateKeys(keys, [](std::span<std::optional<Value>> values) {
            EXPECT_EQ(values[0], 1);
            EXPECT_EQ(values[1], std::nullopt);
            EXPECT_EQ(values[2], 3);
            values[0] = 2;
            values[1] = "b";
            values[2].reset();
            return true;
        }));
        // Returning false writes nothing; the callback still sees "a" as the previous update left
        // it.
        EXPECT_TRUE(defaults->updateKeys(keys, [](std::span<std::optional<Value>> values) {
            EXPECT_EQ(values[0], 2);
            return false;
        }));
        const std::string_view missing[] = {"d"};
        // A missing key left untouched adds no write, even though the callback returns true, as
        // the count of five below shows.
        EXPECT_TRUE(defaults->updateKeys(missing, [](std::span<std::optional<Value>>) { return true; }));
        EXPECT_EQ(defaults->value("a"), 2);
        EXPECT_EQ(defaults->value("b"), "b");
        EXPECT_EQ(defaults->value("c"), std::nullopt);
    }
    // Two sets and the three keys of the one write that was asked for.
    EXPECT_EQ(fake.writes().size(), 5u);

    // Only the write of "c" is made to fail, yet "a" stays 2, so none of the requested keys is
    // stored.
    fake.setWritesOfKeyFail("c", true);
    EXPECT_FALSE(fake.updateKeys(keys, [](std::span<std::optional<Value>> values) {
        values[0] = 3;
        values[2] = 3;
        return true;
    }));
    EXPECT_EQ(fake.value("a"), 2);
}

// Clients append to one queue from several processes at once: no request is lost.
TEST(UserDefaultsUpdate, ConcurrentAppendsFromSeveralWritersAllLand) {
    testing::TempRoot root;
    constexpr int kWriters = 4;
    constexpr int kEach = 25;
    std::vector<std::unique_ptr<UserDefaults>> suites;
    // One suite object per writer, each standing for its own process on the same file.
    for (int i = 0; i < kWriters; ++i) suites.push_back(openUserDefaults(root.paths(), kStandardSuite));
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                // Each append must see every earlier append from the other writers. Writer w adds
                // w*25+i, so all writers together cover 0..99 once each.
                EXPECT_TRUE(suites[w]->update("queue", [&](const std::optional<Value>& current) {
                    Value list = current ? *current : Value::array();
                    list.push_back(w * kEach + i);
                    return std::optional<Value>(list);
                }));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    auto queue = suites[0]->value("queue");
    ASSERT_TRUE(queue);
    std::vector<int> values = queue->get<std::vector<int>>();
    // Sorted, because the order in which the writers' appends interleave is not fixed.
    std::sort(values.begin(), values.end());
    std::vector<int> expected(kWriters * kEach);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(values, expected);
}

}  // namespace
}  // namespace stillmoor::platform
