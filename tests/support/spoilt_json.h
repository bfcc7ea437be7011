#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"

// JSON documents spoilt in every way their text can be, for holding a reader of documents to the
// reader it replaced: values of another kind, keys given twice, unknown keys, nesting up to the
// bound and past it, texts that are no UTF-8 or hold a lone surrogate, texts cut short.
namespace stillmoor::testing {

// A JSON value kept as it is to be written, so that it can hold what a tree cannot: a key twice,
// escapes as written, bytes that are no UTF-8, numbers as their text.
struct Member;

struct Node {
    enum class Kind { object, array, text, literal };
    Kind kind = Kind::literal;
    std::string raw;              // a text's inside its quotes, or a literal
    std::vector<Member> members;  // keys as written inside their quotes
    std::vector<Node> items;
};

// A pair would need Node complete where Node names it.
struct Member {
    Member(std::string key, Node value) : first(std::move(key)), second(std::move(value)) {}
    std::string first;
    Node second;
};

inline void write(const Node& node, std::string& out) {
    switch (node.kind) {
        case Node::Kind::literal:
            out += node.raw;
            return;
        case Node::Kind::text:
            out += '"' + node.raw + '"';
            return;
        case Node::Kind::array:
            out += '[';
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                if (i > 0) out += ',';
                write(node.items[i], out);
            }
            out += ']';
            return;
        case Node::Kind::object:
            out += '{';
            for (std::size_t i = 0; i < node.members.size(); ++i) {
                if (i > 0) out += ',';
                out += '"' + node.members[i].first + "\":";
                write(node.members[i].second, out);
            }
            out += '}';
            return;
    }
}

inline Node text(std::string raw) { return {Node::Kind::text, std::move(raw), {}, {}}; }
inline Node literal(std::string raw) { return {Node::Kind::literal, std::move(raw), {}, {}}; }
inline Node array(std::vector<Node> items = {}) { return {Node::Kind::array, {}, {}, std::move(items)}; }
inline Node object(std::vector<Member> members = {}) { return {Node::Kind::object, {}, std::move(members), {}}; }

// `value` as a node to spoil.
inline Node nodeOf(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        Node node = object();
        for (const auto& [key, member] : value.items()) {
            const std::string quoted = nlohmann::ordered_json(key).dump();
            node.members.emplace_back(quoted.substr(1, quoted.size() - 2), nodeOf(member));
        }
        return node;
    }
    if (value.is_array()) {
        Node node = array();
        for (const auto& item : value) node.items.push_back(nodeOf(item));
        return node;
    }
    const std::string written = value.dump();
    if (value.is_string()) return text(written.substr(1, written.size() - 2));
    return literal(written);
}

class JsonSpoiler {
public:
    explicit JsonSpoiler(std::uint32_t seed) : random_(seed) {}

    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }

    std::string rawText() {
        static const std::vector<std::string> kTexts = {"",
                                                        "true",
                                                        "false",
                                                        "none",
                                                        "30",
                                                        "a.example",
                                                        "*.video.example/path",
                                                        "lock@9,0@17,0",
                                                        "\xc3\xa4 \xe5\xa4\x9c \xf0\x9f\x98\x80",
                                                        R"(\u00e4\ud83d\ude00)",
                                                        R"(\"\\\/\b\f\n\r\t)",
                                                        "\\u0000",
                                                        "reward,30,10,week,1,0,0",
                                                        "1,9,0"};
        if (chance(10)) return "site" + std::to_string(below(100000)) + ".example.com/" + std::string(below(40), 'p');
        return pick(kTexts);
    }

    Node texts(std::size_t most) {
        Node list = array();
        const std::size_t count = below(most + 1);
        for (std::size_t i = 0; i < count; ++i) list.items.push_back(text(rawText()));
        return list;
    }

    // Some value of any kind, now and then containers nested `depth` deep.
    Node anyValue(std::size_t depth = 0) {
        static const std::vector<std::string> kLiterals = {"0",
                                                           "-0",
                                                           "1.5",
                                                           "-12e3",
                                                           "1e400",
                                                           "-1e400",
                                                           "1e-400",
                                                           "123456789012345678901234567890",
                                                           "true",
                                                           "false",
                                                           "null",
                                                           "18446744073709551616",
                                                           "-9223372036854775809"};
        switch (below(depth > 3 ? 3 : 5)) {
            case 0:
                return text(rawText());
            case 1:
            case 2:
                return literal(pick(kLiterals));
            case 3: {
                Node list = array();
                for (std::size_t i = below(3); i > 0; --i) list.items.push_back(anyValue(depth + 1));
                return list;
            }
            default: {
                Node record = object();
                for (std::size_t i = below(3); i > 0; --i) record.members.emplace_back(key(), anyValue(depth + 1));
                return record;
            }
        }
    }

    std::string key() {
        static const std::vector<std::string> kKeys = {
            "x",     "blocks",    "settings", "additional", "Theme", "theme",        "web",         "schedule", "id",
            "timer", "autostart", "users",    "win10",      "",      "\\u0062locks", "t\\u0068eme", "\\ud800"};
        return pick(kKeys);
    }

    // `levels` containers around a value, as far down as the nesting bound and past it.
    Node nested(std::size_t levels) {
        Node node = anyValue(4);
        for (std::size_t i = 0; i < levels; ++i) {
            Node around = i % 2 == 0 ? array() : object();
            if (i % 2 == 0) {
                around.items.push_back(std::move(node));
            } else {
                around.members.emplace_back("x", std::move(node));
            }
            node = std::move(around);
        }
        return node;
    }

    // One change at a place chosen at random: another kind of value, a key given twice or dropped,
    // one more key, nesting up to the bound, a text spoilt. Keys given twice are the likeliest.
    void spoil(Node& root) {
        std::vector<std::pair<Node*, std::size_t>> places;  // each value with the containers around it
        std::vector<Node*> objects;
        std::vector<Node*> texts;
        std::function<void(Node&, std::size_t)> gather = [&](Node& node, std::size_t depth) {
            places.emplace_back(&node, depth);
            if (node.kind == Node::Kind::object) objects.push_back(&node);
            if (node.kind == Node::Kind::text) texts.push_back(&node);
            for (auto& [name, value] : node.members) gather(value, depth + 1);
            for (auto& item : node.items) gather(item, depth + 1);
        };
        gather(root, 0);
        auto [node, depth] = pick(places);
        Node spare = object();  // where the root itself is no object any more
        auto& members = objects.empty() ? spare.members : pick(objects)->members;
        switch (below(9)) {
            case 0:
                *node = anyValue();
                return;
            case 1:
                *node = literal("null");
                return;
            case 2:
            case 3:
            case 4:
                if (!members.empty()) givenTwice(members);
                return;
            case 5:
                if (!members.empty())
                    members.erase(members.begin() + static_cast<std::ptrdiff_t>(below(members.size())));
                return;
            case 6:
                members.emplace_back(key(), anyValue());
                return;
            case 7: {
                const std::size_t bound = platform::kMostJsonNesting;
                const std::size_t target = bound - 2 + below(4);  // the innermost's containers around it
                if (depth < target) *node = nested(target - depth);
                return;
            }
            default: {
                static const std::vector<std::string> kSpoilt = {
                    "\xff",    "\xc3",    "\x80", "\xed\xa0\x80", "\xc0\xaf",         "\x01",
                    "\\ud800", "\\udc00", "\\x",  "\\u12",        "\xf4\x90\x80\x80", "\t"};
                if (texts.empty()) return;
                auto& raw = pick(texts)->raw;
                raw.insert(below(raw.size() + 1), pick(kSpoilt));
                return;
            }
        }
    }

    // A member of `members` given again before or after it: the same value, another, null, or the
    // same object with fewer members or another text in one.
    void givenTwice(std::vector<Member>& members) {
        auto copy = pick(members);
        auto& inner = copy.second.members;
        switch (below(6)) {
            case 4:
            case 5:
                if (!inner.empty()) inner[below(inner.size())].second = text(rawText());
                break;
            case 1:
                copy.second = anyValue();
                break;
            case 2:
                copy.second = literal("null");
                break;
            case 3:
                for (std::size_t i = inner.size(); i > 0; --i) {
                    if (chance(50)) inner.erase(inner.begin() + static_cast<std::ptrdiff_t>(i - 1));
                }
                break;
            default:
                break;
        }
        members.insert(members.begin() + static_cast<std::ptrdiff_t>(below(members.size() + 1)), std::move(copy));
    }

    // The written text, now and then spoilt as text: cut short, a byte changed, a byte order mark
    // before it, something after it.
    std::string spoilText(std::string written) {
        static const std::vector<char> kBytes = {'{', '}', '[', ']', ',', ':', '"', '\\', '0', 'n', ' ', '\xff'};
        switch (below(12)) {
            case 0:
                return written.substr(0, below(written.size() + 1));
            case 1:
                if (!written.empty()) written[below(written.size())] = pick(kBytes);
                return written;
            case 2:
                return "\xEF\xBB\xBF" + written;
            case 3:
                return written + pick(std::vector<std::string>{" ", "\n", "x", "{}", "\xEF\xBB\xBF"});
            default:
                return written;
        }
    }

private:
    std::mt19937 random_;
};

}  // namespace stillmoor::testing
