#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace stillmoor {

// Whether letters match their other case too.
enum class RegexCase { insensitive, sensitive };

// A regular expression in ICU syntax, case-insensitive unless asked otherwise, compiled once from its
// pattern. Copies share the compiled form; any thread may test with it.
class Regex {
public:
    explicit Regex(std::string_view pattern, RegexCase letterCase = RegexCase::insensitive);

    const std::string& pattern() const { return pattern_; }
    // False when the pattern did not compile.
    bool compiled() const { return expression_ != nullptr; }

    // The expression finds a match anywhere in `input`. A pattern that did not compile matches nothing.
    bool test(std::string_view input) const;

private:
    struct Compiled;
    std::string pattern_;
    std::shared_ptr<const Compiled> expression_;
};

}  // namespace stillmoor
