#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace stillmoor {

// What the matches of one evaluation may spend together: a number of matches and a number of the
// matcher's ticks (10,000 steps each; a match of a short text usually finishes within one), and a
// flag that cuts every later match short, set when the process is asked to end. One evaluation
// uses it at a time.
class MatchBudget {
public:
    MatchBudget(std::int64_t matches, std::int64_t ticks, const std::atomic<bool>* stop = nullptr)
        : matches_(matches), ticks_(ticks), stop_(stop) {}

    bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }
    // No further match may run.
    bool exhausted() const { return matches_ <= 0 || ticks_ <= 0 || stopped(); }

    // Takes one match; false, taking nothing, once the budget is exhausted.
    bool takeMatch();
    // Takes one tick of a match under way; false once none is left or the flag is set.
    bool takeTick();

private:
    std::int64_t matches_;
    std::int64_t ticks_;
    const std::atomic<bool>* stop_;
};

// Whether letters match their other case too.
enum class RegexCase { insensitive, sensitive };

// A regular expression in ICU syntax, case-insensitive unless asked otherwise, compiled once from its
// pattern. Copies share the compiled form; any thread may test with it.
class Regex {
public:
    // Ticks one match may take before it is cut short.
    static constexpr std::int32_t kMatchTickLimit = 50;

    explicit Regex(std::string_view pattern, RegexCase letterCase = RegexCase::insensitive);

    const std::string& pattern() const { return pattern_; }
    // False when the pattern did not compile.
    bool compiled() const { return expression_ != nullptr; }

    enum class Match { found, notFound, cutShort };

    // Whether the expression finds a match anywhere in `input`, within kMatchTickLimit ticks and
    // what is left of `budget` (when given). A pattern that did not compile finds nothing.
    Match search(std::string_view input, MatchBudget* budget = nullptr) const;

    // search() found a match: a match cut short, such as one that backtracks without end, is not one.
    bool test(std::string_view input) const { return search(input) == Match::found; }

private:
    struct Compiled;
    std::string pattern_;
    std::shared_ptr<const Compiled> expression_;
};

}  // namespace stillmoor
