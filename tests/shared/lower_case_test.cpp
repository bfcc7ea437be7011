/*
 * Checks capitalizedWords: each run of characters between white space starts with its first letter
 * capitalized, the rest is lowercased, and the spacing stays as it was.
 */
#include "shared/lower_case.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace stillmoor::shared {
namespace {

TEST(LowerCase, CapitalizedWordsTitleCasesTheFirstLetterOfEachWordAndLowersTheRest) {
    // "ß" at the start of a word becomes "Ss". Text that is not valid UTF-8, such as "\xff", comes
    // back unchanged, capitals included.
    const std::pair<std::string, std::string> cases[] = {
        {"work", "Work"},
        {"DEEP WORK", "Deep Work"},
        {"social\tmEDIA\nsites", "Social\tMedia\nSites"},
        {"  two  spaces ", "  Two  Spaces "},
        {"e-mail and don't", "E-mail And Don't"},  // only white space separates words
        {"1st (draft)", "1st (Draft)"},            // the first letter, past signs and digits
        {"\u00e9COLE \u00dfe", "\u00c9cole Sse"},
        {"", ""},
        {"\xff"
         "ABC",
         "\xff"
         "ABC"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(capitalizedWords(text), expected) << text;
}

}  // namespace
}  // namespace stillmoor::shared
