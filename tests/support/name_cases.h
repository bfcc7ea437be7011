#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The tables of names for new blocks that the agent's refusals and the settings page's are both held
// to: tests/fixtures/name_cases.json.
namespace stillmoor::testing {

struct NameCase {
    std::string what;
    std::string name;
    // Why each kind of block refuses the name ("blank", "control", "reserved"); nothing when it takes it.
    std::optional<std::string> block;
    std::optional<std::string> device;
};

// The file's table `member`; null when the file does not read (and the test fails).
inline nlohmann::json readNameTable(const char* member) {
    std::ifstream file(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "tests/fixtures/name_cases.json");
    auto table = nlohmann::json::parse(file, nullptr, false);
    if (table.is_discarded() || !table.contains(member) || !table[member].is_array()) {
        ADD_FAILURE() << "tests/fixtures/name_cases.json does not read";
        return nullptr;
    }
    return std::move(table[member]);
}

// The table; no cases when the file does not read (and the test fails).
inline std::vector<NameCase> readNameCases() {
    const auto table = readNameTable("cases");
    if (table.is_null()) return {};
    auto fault = [](const nlohmann::json& value) {
        return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    };
    std::vector<NameCase> cases;
    for (const auto& entry : table) {
        cases.push_back({entry["what"].get<std::string>(), entry["name"].get<std::string>(), fault(entry["block"]),
                         fault(entry["device"])});
    }
    return cases;
}

// A name given for a new block in a document of `blocks` (stored names), and whether another block
// goes by it already.
struct UsedNameCase {
    std::string what;
    std::vector<std::string> blocks;
    std::string name;
    bool device = false;
    bool used = false;

    // The name the new block is stored under.
    std::string key() const { return device ? "Frostlock," + name : name; }
};

// The second table; no cases when the file does not read (and the test fails).
inline std::vector<UsedNameCase> readUsedNameCases() {
    const auto table = readNameTable("used");
    std::vector<UsedNameCase> cases;
    if (table.is_null()) return cases;
    for (const auto& entry : table) {
        cases.push_back({entry["what"].get<std::string>(), entry["blocks"].get<std::vector<std::string>>(),
                         entry["name"].get<std::string>(), entry["device"].get<bool>(), entry["used"].get<bool>()});
    }
    return cases;
}

}  // namespace stillmoor::testing
