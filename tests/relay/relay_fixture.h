/*
 * Shared pieces for tests of the relay's reply. FakeUsage answers usage questions from two maps
 * keyed by block name and records every question it is asked. Helpers give a fixed Tuesday, an
 * enabled block that has already started, and settings holding that one block. build runs
 * buildBrowserString and parses the reply's JSON, so that record can decode one block's
 * RelayBlockInfo from blockListInfo.blocks.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/relay_block_info.h"
#include "relay/reply_builder.h"
#include "shared/block_text_stamps.h"
#include "shared/settings.h"
#include "tests/shared/local_time.h"

namespace stillmoor::relay {

// Recorded use by block name, and every question asked.
class FakeUsage final : public UsageSource {
public:
    struct Question {
        std::string blockName;
        std::string users;
        Date from;
        Date to;
        std::int64_t maximumSessionMinutes = -1;  // -1: a blockUsage question
    };

    // Unknown block names use 0 seconds. The question keeps the default maximumSessionMinutes of
    // -1.
    std::int64_t blockUsage(std::string_view blockName, std::string_view users, Date from, Date to) override {
        questions.push_back({std::string(blockName), std::string(users), from, to});
        auto found = seconds.find(std::string(blockName));
        return found == seconds.end() ? 0 : found->second;
    }
    std::int64_t continuousBlockUsage(std::string_view blockName, Date from, Date to,
                                      std::int64_t maximumSessionMinutes) override {
        // Session questions carry no users, and they read the sessions map instead of seconds.
        questions.push_back({std::string(blockName), {}, from, to, maximumSessionMinutes});
        auto found = sessions.find(std::string(blockName));
        return found == sessions.end() ? 0 : found->second;
    }

    std::map<std::string, std::int64_t> seconds;
    std::map<std::string, std::int64_t> sessions;
    std::vector<Question> questions;
};

inline constexpr std::string_view kUser = "tester";

// Tuesday 12 March 2024, local time.
inline Date tuesday(int hour, int minute, double second = 0) {
    return testing::localTime(2024, 3, 12, hour, minute, second);
}

inline shared::Block enabledBlock(std::vector<std::string> web = {"a.com"}) {
    shared::Block block = shared::makeDefaultBlock();
    // The start, 1 March 2024, is before any Tuesday these tests use, so the block has begun.
    block.enabled = "true";
    block.startTime = "2024,3,1,0,0";
    block.web = std::move(web);
    return block;
}

inline shared::Settings settingsWith(const std::string& name, const shared::Block& block) {
    shared::Settings settings;
    settings.blocks[name] = block;
    return settings;
}

struct Build {
    BuiltReply reply;
    nlohmann::ordered_json json;

    // The record sent for the block; absent when the block is not in the reply.
    std::optional<RelayBlockInfo> record(const std::string& name) const {
        // json.at throws when the reply lacks blockListInfo or blocks, which fails the test.
        const auto& blocks = json.at("blockListInfo").at("blocks");
        if (!blocks.contains(name)) return std::nullopt;
        auto record = relayBlockInfoFromJson(blocks.at(name));
        EXPECT_TRUE(record) << "record of " << name << " does not decode";
        return record;
    }
};

inline Build build(const std::optional<shared::Settings>& settings, Date now, UsageSource& usage,
                   std::string_view ignoreIncognito = "false") {
    // The JSON is parsed from browserString after the reply is built; parse throws on text that is
    // not JSON.
    Build result{buildBrowserString({settings, ignoreIncognito, kUser, now, usage}), {}};
    result.json = nlohmann::ordered_json::parse(result.reply.browserString);
    return result;
}

// The record of the only block of `settings`, which must be in the reply.
inline RelayBlockInfo recordOf(const shared::Settings& settings, Date now, UsageSource& usage) {
    auto built = build(settings, now, usage);
    // Takes the name at the start of settings.blocks, which here holds one block.
    auto record = built.record(settings.blocks.begin()->first);
    EXPECT_TRUE(record);
    // An absent record gives a default RelayBlockInfo, so later checks fail instead of reading an
    // empty optional.
    return record.value_or(RelayBlockInfo{});
}

}  // namespace stillmoor::relay
