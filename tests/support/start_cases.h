#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/date.h"
#include "shared/settings.h"

// The one table of which starts each kind of block takes, that the agent's start and the settings
// page's Start dialog are both held to: tests/fixtures/start_cases.json.
namespace stillmoor::testing {

struct StartCaseRefusal {
    std::string reply;   // the command line's, without "Error: "
    std::string reason;  // the page's
};

struct StartCase {
    std::string what;
    std::string name;                                 // the block's key, a device block's prefix included
    nlohmann::json block;                             // the whole block as the document holds it
    std::map<std::string, StartCaseRefusal> refuses;  // by the page's word of the start
    // Where the block has an autostart: the engine run that starts it by it, or the login.
    std::optional<Date> autostartRun;
    bool autostartsAtLogin = false;
};

// The page's words of the starts, as the table names them.
inline const std::vector<std::string> kStartWords = {"none", "as-is", "timed", "password", "randomText"};

struct StartTable {
    Date now;  // the moment every case is judged at
    std::vector<StartCase> cases;
};

// The table with each case's fields laid over a new block as the codec writes it; no cases when
// the file does not read (and the test fails).
inline StartTable readStartCases() {
    std::ifstream file(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "tests/fixtures/start_cases.json");
    auto table = nlohmann::json::parse(file, nullptr, false);
    if (table.is_discarded() || !table.contains("cases") || !table.contains("now")) {
        ADD_FAILURE() << "tests/fixtures/start_cases.json does not read";
        return {};
    }
    shared::Settings document;
    document.blocks["Case"] = shared::makeDefaultBlock();
    const auto newBlock = nlohmann::json::parse(*shared::encodeSettings(document))["blocks"]["Case"];
    StartTable read{Date::fromSecondsSince1970(table["now"].get<double>()), {}};
    auto& cases = read.cases;
    for (const auto& entry : table["cases"]) {
        StartCase c{entry["what"].get<std::string>(), entry["name"].get<std::string>(), newBlock, {}, {}, false};
        c.block.update(entry["block"]);
        if (entry.contains("autostarts")) {
            const auto& autostarts = entry["autostarts"];
            c.autostartsAtLogin = autostarts == "login";
            if (autostarts.is_number()) c.autostartRun = Date::fromSecondsSince1970(autostarts.get<double>());
        }
        for (const auto& [word, refusal] : entry["refuses"].items()) {
            c.refuses[word] = {refusal["reply"].get<std::string>(), refusal["reason"].get<std::string>()};
        }
        cases.push_back(std::move(c));
    }
    return read;
}

// The block of a case as the document type holds it; absent when the codec refuses it.
inline std::optional<shared::Block> startCaseBlock(const StartCase& startCase) {
    shared::Settings document;
    document.blocks["Case"] = shared::makeDefaultBlock();
    auto json = nlohmann::json::parse(*shared::encodeSettings(document));
    json["blocks"]["Case"] = startCase.block;
    auto decoded = shared::decodeSettings(json.dump());
    if (!decoded) return std::nullopt;
    return decoded->blocks.at("Case");
}

}  // namespace stillmoor::testing
