#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace stillmoor::shared {

// Whether letters match their other case too.
enum class RegexCase { insensitive, sensitive };

// A text as the expressions of one letter case read it: ill-formed UTF-8 as U+FFFD, and for the
// case-insensitive ones with every letter in its full case folding ("ß" as "ss"). Made once for a
// text that many expressions are tried on.
class RegexInput {
public:
    // Keeps a view of `text` where it needs no change: `text` must outlive it.
    RegexInput(std::string_view text, RegexCase letterCase);
    RegexInput(const RegexInput&) = delete;
    RegexInput& operator=(const RegexInput&) = delete;

    std::string_view text() const { return text_; }
    RegexCase letterCase() const { return case_; }

private:
    std::string owned_;
    std::string_view text_;
    RegexCase case_;
};

// A regular expression in ICU syntax, case-insensitive unless asked otherwise, compiled once from its
// pattern. A match takes time linear in the input and never gives up, so no limit on time can turn a
// match into "no match". Case-insensitive expressions compare full case foldings. Of the syntax,
// what a linear matcher reads alike is kept: literals, ".", "^", "$", groups, alternatives,
// repetitions, simple sets and the escapes of characters, "\d", "\s", "\v" and "\z". Anything else
// (back references, look-around, possessive repetitions, "\b", "\w", "\h", "\R", "\X", "\Z",
// property names...) leaves the expression uncompiled, as does a pattern or program beyond
// kMemoryBudget.
// Copies share the compiled form; any thread may test with it.
class Regex {
public:
    // What one compiled expression may hold: its program and the automata it caches while matching.
    static constexpr std::int64_t kMemoryBudget = 2 << 20;

    explicit Regex(std::string_view pattern, RegexCase letterCase = RegexCase::insensitive);

    const std::string& pattern() const { return pattern_; }
    RegexCase letterCase() const { return case_; }
    // False when the pattern did not compile.
    bool compiled() const { return expression_ != nullptr; }

    // Whether the expression finds a match anywhere in the input. A pattern that did not compile
    // finds nothing. `input` must have been made for this expression's letter case.
    bool test(const RegexInput& input) const;
    bool test(std::string_view input) const { return test(RegexInput(input, case_)); }

private:
    std::string pattern_;
    RegexCase case_;
    std::shared_ptr<const re2::RE2> expression_;
};

// The expression of a pattern, compiled the first time it is asked for: lists of which most
// entries are never tried pay only for those that are. Copies share it; any thread may ask.
class LazyRegex {
public:
    LazyRegex(std::string pattern, RegexCase letterCase);

    const std::string& pattern() const { return state_->pattern; }
    const Regex& get() const;

private:
    struct State {
        std::string pattern;
        RegexCase letterCase = RegexCase::insensitive;
        std::once_flag once;
        std::optional<Regex> regex;
    };
    std::shared_ptr<State> state_;
};

}  // namespace stillmoor::shared
