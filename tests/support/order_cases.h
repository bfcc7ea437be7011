#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/block_text_names.h"
#include "shared/settings.h"

// The one table of the orders blocks are shown in, that the agent's status item (its tool tip and
// menu) and the settings page's list are all held to: tests/fixtures/order_cases.json.
namespace stillmoor::testing {

struct OrderCase {
    std::string what;
    std::map<std::string, std::string> enabled;  // by stored name
    // The stored names in each order the page offers, by its word of the order.
    std::map<std::string, std::vector<std::string>> orders;
};

// The words of the orders the page offers, as the table names them.
inline const std::vector<std::string> kOrderWords = {"az", "za", "running"};

// Each `blocksOrder` a document may hold, with the word of the order it lists the blocks in: a
// document without one, or with a word the page does not know, lists them by name.
struct OrderChoice {
    std::optional<std::string> blocksOrder;
    std::string listedAs;
};
inline const std::vector<OrderChoice> kOrderChoices = {
    {"az", "az"}, {"za", "za"}, {"running", "running"}, {std::nullopt, "az"}, {"newest", "az"}};

// The table; no cases when the file does not read (and the test fails).
inline std::vector<OrderCase> readOrderCases() {
    std::ifstream file(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "tests/fixtures/order_cases.json");
    auto table = nlohmann::json::parse(file, nullptr, false);
    if (table.is_discarded() || !table.contains("cases")) {
        ADD_FAILURE() << "tests/fixtures/order_cases.json does not read";
        return {};
    }
    std::vector<OrderCase> cases;
    for (const auto& entry : table["cases"]) {
        OrderCase c{entry["what"].get<std::string>(), entry["blocks"].get<std::map<std::string, std::string>>(), {}};
        for (const auto& word : kOrderWords) c.orders[word] = entry[word].get<std::vector<std::string>>();
        cases.push_back(std::move(c));
    }
    return cases;
}

// The case's blocks, each a new block with its "enabled", under `blocksOrder`.
inline shared::Settings orderCaseDocument(const OrderCase& c, const std::optional<std::string>& blocksOrder) {
    shared::Settings settings;
    for (const auto& [name, enabled] : c.enabled) {
        settings.blocks[name] = shared::makeDefaultBlock();
        settings.blocks[name].enabled = enabled;
    }
    settings.additional.blocksOrder = blocksOrder;
    return settings;
}

// The status item's tool tip for the case listed in the order `listedAs`: its running blocks (none
// of them locked), by their shown names.
inline std::string orderCaseToolTip(const OrderCase& c, const std::string& listedAs) {
    std::string tip = "Stillmoor Blocker";
    for (const auto& name : c.orders.at(listedAs)) {
        if (c.enabled.at(name) == "true") tip += "\n" + std::string(shared::displayBlockName(name)) + ": running";
    }
    return tip;
}

}  // namespace stillmoor::testing
