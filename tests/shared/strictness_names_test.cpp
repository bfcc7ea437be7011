/*
 * Keeps the names returned by the strictness-name functions equal to the enumerators written in
 * shared/settings.h. The header is read at test time from STILLMOOR_SOURCE_DIR, and regular
 * expressions pull out each enum's body and its enumerators. Each name is compared with the value
 * cast from its position, so enumerators must be numbered from zero in the order they are written.
 */
#include "shared/strictness_names.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

// The enumerators of `enumName` as shared/settings.h writes them, in order.
std::vector<std::string> enumeratorsWritten(const std::string& enumName) {
    std::ifstream file(std::filesystem::path(STILLMOOR_SOURCE_DIR) / "shared/settings.h");
    const std::string header((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Needs the exact spelling "enum class Name {" and takes everything up to the first closing
    // brace.
    const std::regex body("enum class " + enumName + " \\{([^}]*)\\};");
    std::smatch found;
    // With no match the list is empty, and the ASSERT_GE below fails.
    if (!std::regex_search(header, found, body)) return {};
    const std::string members = found[1].str();
    // Picks up only lines holding a bare letter name followed directly by a comma.
    const std::regex enumerator(R"(^\s*([A-Za-z]+),)", std::regex::multiline);
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(members.begin(), members.end(), enumerator); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    return names;
}

// The page reads the classification and the merges by these names, so each must be the
// enumerator's own.
TEST(StrictnessNames, EachRuleIsNamedAsItsEnumeratorIsWritten) {
    const auto options = enumeratorsWritten("OptionStrictness");
    // The minimum counts catch a header layout that the pattern no longer matches in full.
    ASSERT_GE(options.size(), 8u);
    for (std::size_t i = 0; i < options.size(); ++i)
        EXPECT_EQ(optionStrictnessName(static_cast<OptionStrictness>(i)), options[i]);

    const auto fields = enumeratorsWritten("BlockFieldStrictness");
    ASSERT_GE(fields.size(), 15u);
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(blockFieldStrictnessName(static_cast<BlockFieldStrictness>(i)), fields[i]);

    const auto merges = enumeratorsWritten("BlockFieldMerge");
    ASSERT_GE(merges.size(), 5u);
    for (std::size_t i = 0; i < merges.size(); ++i)
        EXPECT_EQ(blockFieldMergeName(static_cast<BlockFieldMerge>(i)), merges[i]);
}

}  // namespace
}  // namespace stillmoor::shared
