/*
 * Builds the inputs the extension tests feed in: block records, the block-list text as published,
 * compiled rule contexts, a fixed local time, and a fixture that wires ExtensionState to a fake
 * clock, suite, dispatch and log. publishedText writes every field of each record, so
 * decodeBlockListInfo accepts its output. ExtensionFixture::publish stores that text under the
 * block-list key, where the next refresh reads it.
 */
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_user_defaults.h"
#include "safari-extension/extension_state.h"
#include "safari-extension/url_matcher.h"
#include "shared/block_list_info.h"
#include "shared/shared_defaults_keys.h"
#include "tests/shared/local_time.h"

namespace stillmoor::appex {

// Sets lock to "none" and moves the three lists in; every other field keeps BlockInfo's own
// default.
inline shared::BlockInfo blockInfo(std::vector<std::string> blockList, std::vector<std::string> exceptionList = {},
                                   std::vector<std::string> allowanceList = {}) {
    shared::BlockInfo info;
    info.lock = "none";
    info.blockList = std::move(blockList);
    info.exceptionList = std::move(exceptionList);
    info.allowanceList = std::move(allowanceList);
    return info;
}

// The "blockListInfo" text as the agent publishes it.
inline std::string publishedText(const shared::BlockListInfo& blocks) {
    // This is an explicit object rather than a default json, so an empty map still publishes as
    // {"blocks":{}} and not as null.
    nlohmann::json records = nlohmann::json::object();
    for (const auto& [name, info] : blocks) {
        records[name] = {{"lock", info.lock},
                         {"password", info.password},
                         {"randomTextLength", info.randomTextLength},
                         {"blockList", info.blockList},
                         {"exceptionList", info.exceptionList},
                         {"allowanceList", info.allowanceList},
                         {"titleList", info.titleList}};
    }
    return nlohmann::json{{"blocks", records}}.dump();
}

inline RuleContext rulesOf(const shared::BlockListInfo& blocks, bool paused = false, bool allowConsent = false) {
    // The rules are compiled once and shared as const; the paused and consent flags travel in the
    // context beside them.
    return {std::make_shared<const PublishedRules>(compileRules(blocks)), paused, allowConsent};
}

// Monday 2 March 2026, 10:15:20 in Berlin.
inline Date mondayMorning(double secondsLater = 0) {
    return testing::localTime(2026, 3, 2, 10, 15, 20).plusSeconds(secondsLater);
}

// The extension's state over an in-memory suite, a fixed clock and timers the test fires.
struct ExtensionFixture {
    // Members are built in declaration order, so clock, suite, dispatch and log exist before state
    // takes them; without a suite, state gets nullptr.
    explicit ExtensionFixture(bool withSuite = true) : state({clock, withSuite ? &suite : nullptr, dispatch, log}) {}

    void publish(const shared::BlockListInfo& blocks) {
        // A refused write fails the test here, at publishing, rather than at some later check.
        EXPECT_TRUE(suite.set(shared::shared_defaults::kBlockListInfoKey, publishedText(blocks)));
    }

    platform::FakeClock clock{mondayMorning()};
    platform::FakeUserDefaults suite;
    // The dispatch is built on the same fake clock, so its timers run on the test's time.
    platform::FakeDispatch dispatch{&clock};
    std::ostringstream log;
    ExtensionState state;
};

}  // namespace stillmoor::appex
