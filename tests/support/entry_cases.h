#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The one table of website entries that the agent and the settings page must each take for one
// entry, or for two: tests/fixtures/entry_cases.json.
namespace stillmoor::testing {

struct EntryCase {
    std::string what;
    std::string a;
    std::string b;
    bool same = false;
};

// The table; no cases when the file does not read (and the test fails).
inline std::vector<EntryCase> readEntryCases() {
    std::ifstream file(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "tests/fixtures/entry_cases.json");
    auto table = nlohmann::json::parse(file, nullptr, false);
    if (table.is_discarded() || !table.contains("cases")) {
        ADD_FAILURE() << "tests/fixtures/entry_cases.json does not read";
        return {};
    }
    std::vector<EntryCase> cases;
    for (const auto& entry : table["cases"]) {
        cases.push_back({entry["what"].get<std::string>(), entry["a"].get<std::string>(), entry["b"].get<std::string>(),
                         entry["same"].get<bool>()});
    }
    return cases;
}

}  // namespace stillmoor::testing
