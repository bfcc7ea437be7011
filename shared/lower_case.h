#pragma once

#include <string>
#include <string_view>

// Unicode case mapping of UTF-8 text (full case mapping; ill-formed bytes become U+FFFD).
namespace stillmoor::shared {

// The same in every locale: keys and identifiers that the agent and the relays must agree on.
std::string lowerCased(std::string_view text);

// The rules of the user's locale (ICU's default locale, taken from the environment): texts the
// statistics page compares with what the user sees.
std::string localeLowerCased(std::string_view text);

// Each word of `text` (words are separated by white space and line breaks) with its first letter
// in title case and every other letter in lower case, the same in every locale: "NEW york" gives
// "New York". Text that is not valid UTF-8 is returned unchanged.
std::string capitalizedWords(std::string_view text);

}  // namespace stillmoor::shared
