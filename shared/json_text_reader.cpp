#include "shared/json_text_reader.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

namespace stillmoor::shared::json_text {
namespace {

// The text's characters as the parser takes them, each noting where the parser has read to: the
// parser itself tells only what it read.
class NotedChars {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    NotedChars(const char* at, const char** readTo) : at_(at), readTo_(readTo) {}
    const char& operator*() const { return *at_; }
    NotedChars& operator++() {
        *readTo_ = ++at_;
        return *this;
    }
    NotedChars operator++(int) {
        NotedChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const NotedChars& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** readTo_;
};

// The parser's events, passed on to the frame of the innermost open container. The parser and its
// lexer are the ones platform::parseBoundedOrderedJson builds its tree with, so the same texts are
// JSON (a byte order mark first, the numbers, the escapes, the UTF-8), and the same nesting is too
// deep: a container opened inside as many as the bound allows.
class Events {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    Events(std::string_view text, std::size_t maxNesting, const std::function<std::unique_ptr<Frame>()>& root)
        : readTo_(text.data()), end_(text.data() + text.size()), maxNesting_(maxNesting), root_(root) {}

    const char** readTo() { return &readTo_; }

    TextRead outcome() const { return outcome_; }

    bool null() {
        return value([](Frame& frame) { frame.null(); });
    }
    bool boolean(bool) { return otherScalar(); }
    bool number_integer(number_integer_t) { return otherScalar(); }
    bool number_unsigned(number_unsigned_t) { return otherScalar(); }
    bool number_float(number_float_t, const string_t&) { return otherScalar(); }
    bool string(string_t& text) {
        return value([&](Frame& frame) { frame.text(text); });
    }
    bool binary(binary_t&) { return otherScalar(); }  // not in JSON text
    bool key(string_t& name) {
        return value([&](Frame& frame) { frame.key(name); });
    }
    bool start_object(std::size_t) { return opened(true); }
    bool start_array(std::size_t) { return opened(false); }
    bool end_object() { return ended(); }
    bool end_array() { return ended(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool otherScalar() {
        return value([](Frame& frame) { frame.otherScalar(); });
    }

    template <class Send>
    bool value(Send send) {
        if (skipped_ == 0 && !frames_.empty()) send(*frames_.back());
        return true;
    }

    bool opened(bool object) {
        if (frames_.size() + skipped_ >= maxNesting_) return false;
        std::unique_ptr<Frame> frame;
        if (skipped_ == 0) {
            if (!frames_.empty()) {
                // The parser has read the bracket and nothing after it.
                frame =
                    frames_.back()->open(object, std::string_view(readTo_, static_cast<std::size_t>(end_ - readTo_)));
            } else if (object) {
                frame = root_();
                outcome_ = TextRead::object;
            }
        }
        if (frame) {
            frames_.push_back(std::move(frame));
        } else {
            ++skipped_;
        }
        return true;
    }

    bool ended() {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        frames_.back()->close();
        frames_.pop_back();
        if (!frames_.empty()) frames_.back()->closed();
        return true;
    }

    const char* readTo_;
    const char* end_;
    std::size_t maxNesting_;
    const std::function<std::unique_ptr<Frame>()>& root_;
    std::vector<std::unique_ptr<Frame>> frames_;
    std::size_t skipped_ = 0;  // containers open inside the innermost frame, read nowhere
    TextRead outcome_ = TextRead::notObject;
};

// Where the text opened by the quote at `open` ends: the next quote after an even number of
// backslashes; npos where there is none.
std::size_t closingQuote(std::string_view text, std::size_t open) {
    std::size_t at = open;
    while (true) {
        const void* quote = std::memchr(text.data() + at + 1, '"', text.size() - at - 1);
        if (!quote) return std::string_view::npos;
        at = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
        std::size_t backslashes = 0;
        while (text[at - 1 - backslashes] == '\\') ++backslashes;  // the opening quote ends the run
        if (backslashes % 2 == 0) return at;
    }
}

}  // namespace

std::size_t valuesAhead(std::string_view rest) {
    std::size_t commas = 0;
    std::size_t depth = 0;
    bool any = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        switch (rest[i]) {
            case '"':
                i = closingQuote(rest, i);
                if (i == std::string_view::npos) return 0;
                any = true;
                break;
            case '[':
            case '{':
                ++depth;
                any = true;
                break;
            case ']':
            case '}':
                if (depth == 0) return any ? commas + 1 : 0;
                --depth;
                break;
            case ',':
                if (depth == 0) ++commas;
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            default:
                any = true;
                break;
        }
    }
    return 0;  // never closed: no JSON
}

TextRead readText(std::string_view text, platform::JsonBounds bounds,
                  const std::function<std::unique_ptr<Frame>()>& root) {
    if (text.size() > bounds.maxBytes) return TextRead::notJson;
    Events events(text, bounds.maxNesting, root);
    const char* end = text.data() + text.size();
    if (!nlohmann::json::sax_parse(NotedChars(text.data(), events.readTo()), NotedChars(end, events.readTo()),
                                   &events)) {
        return TextRead::notJson;
    }
    return events.outcome();
}

}  // namespace stillmoor::shared::json_text
