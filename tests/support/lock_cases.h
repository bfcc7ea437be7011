#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/date.h"
#include "platform/local_calendar.h"
#include "shared/settings.h"

// The one table of lock cases that the agent's reading of locks and the settings page's are both
// held to: tests/fixtures/lock_cases.json.
namespace stillmoor::testing {

struct LockCase {
    std::string what;
    std::string name;      // the block's key, a device block's prefix included: "Case" unless the case says
    std::string now;       // local clock time in the table's zone, "2026-03-04 10:05:29"
    nlohmann::json block;  // the whole block as the document holds it
    bool locked = false;
    // Where the case says: when its lock ends by itself (a local time, or null when only an opening
    // ends it), and the words of what opens it.
    std::optional<nlohmann::json> until;
    std::optional<std::vector<std::string>> opens;
    // Where the case says: when nothing holds it any more by itself (null where that does not come).
    std::optional<nlohmann::json> lockedUntil;
    // Where the case says: whether "-stop" with nothing given switches the running block off; else
    // exactly where the lock guard takes the stop.
    std::optional<bool> stops;
};

struct LockCases {
    std::string zone;
    std::vector<LockCase> cases;
};

// The instant of a case's local time in the current zone; absent when it does not read.
inline std::optional<Date> lockCaseInstant(const std::string& now) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(now.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return std::nullopt;
    return platform::local_calendar::date(year, month, day, hour, minute, second);
}

// The table with each case's fields laid over a new block as the codec writes it; no cases when
// the file does not read (and the test fails).
inline LockCases readLockCases() {
    std::ifstream file(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "tests/fixtures/lock_cases.json");
    auto table = nlohmann::json::parse(file, nullptr, false);
    if (table.is_discarded() || !table.contains("cases")) {
        ADD_FAILURE() << "tests/fixtures/lock_cases.json does not read";
        return {};
    }
    shared::Settings document;
    document.blocks["Case"] = shared::makeDefaultBlock();
    const auto newBlock = nlohmann::json::parse(*shared::encodeSettings(document))["blocks"]["Case"];
    LockCases read{table["zone"].get<std::string>(), {}};
    for (const auto& entry : table["cases"]) {
        nlohmann::json block = newBlock;
        block.update(entry["block"]);
        LockCase c{entry["what"].get<std::string>(),
                   entry.value("name", std::string("Case")),
                   entry["now"].get<std::string>(),
                   std::move(block),
                   entry["locked"].get<bool>(),
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt};
        if (entry.contains("until")) c.until = entry["until"];
        if (entry.contains("opens")) c.opens = entry["opens"].get<std::vector<std::string>>();
        if (entry.contains("lockedUntil")) c.lockedUntil = entry["lockedUntil"];
        if (entry.contains("stops")) c.stops = entry["stops"].get<bool>();
        read.cases.push_back(std::move(c));
    }
    return read;
}

// The block of a case as the document type holds it; absent when the codec refuses it.
inline std::optional<shared::Block> lockCaseBlock(const LockCase& lockCase) {
    shared::Settings document;
    document.blocks["Case"] = shared::makeDefaultBlock();
    auto json = nlohmann::json::parse(*shared::encodeSettings(document));
    json["blocks"]["Case"] = lockCase.block;
    auto decoded = shared::decodeSettings(json.dump());
    if (!decoded) return std::nullopt;
    return decoded->blocks.at("Case");
}

}  // namespace stillmoor::testing
