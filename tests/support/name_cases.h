#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The one table of names for new blocks that the agent's refusals and the settings page's are both
// held to: tests/fixtures/name_cases.json.
namespace stillmoor::testing {

struct NameCase {
    std::string what;
    std::string name;
    // Why each kind of block refuses the name ("blank", "control", "reserved"); nothing when it takes it.
    std::optional<std::string> block;
    std::optional<std::string> device;
};

// The table; no cases when the file does not read (and the test fails).
inline std::vector<NameCase> readNameCases() {
    std::ifstream file(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "tests/fixtures/name_cases.json");
    auto table = nlohmann::json::parse(file, nullptr, false);
    if (table.is_discarded() || !table.contains("cases")) {
        ADD_FAILURE() << "tests/fixtures/name_cases.json does not read";
        return {};
    }
    auto fault = [](const nlohmann::json& value) {
        return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    };
    std::vector<NameCase> cases;
    for (const auto& entry : table["cases"]) {
        cases.push_back({entry["what"].get<std::string>(), entry["name"].get<std::string>(), fault(entry["block"]),
                         fault(entry["device"])});
    }
    return cases;
}

}  // namespace stillmoor::testing
