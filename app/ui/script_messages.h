#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

// How the bodies of the settings page's messages are read: each message declares its arguments
// once, by key and kind, and what serves it reads them by those keys. A key it did not declare
// does not compile, so the keys a body is read for and the ones its handler uses cannot part.
namespace stillmoor::ui {

// A body key, written where it is declared and where it is read.
template <std::size_t N>
struct Key {
    char text[N]{};
    consteval Key(const char (&key)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = key[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// An argument the body must hold as text: a body without it is ignored.
template <Key K>
struct Required {
    static constexpr std::string_view key = K.view();
    static constexpr bool required = true;
    static constexpr bool text = true;
    using Value = std::string;
};

// An argument the body may hold as text; absent when it does not.
template <Key K>
struct Optional {
    static constexpr std::string_view key = K.view();
    static constexpr bool required = false;
    static constexpr bool text = true;
    using Value = std::optional<std::string>;
};

// An argument the body may hold as any JSON value; absent when it does not. For what is itself
// JSON, such as a change of the document: written as a text inside the body it would take its
// bytes again in escapes.
template <Key K>
struct OptionalJson {
    static constexpr std::string_view key = K.view();
    static constexpr bool required = false;
    static constexpr bool text = false;
    using Value = std::optional<nlohmann::ordered_json>;
};

// The values of one message's declared arguments, read with `argument`.
template <class... Declared>
struct Arguments {
    std::tuple<typename Declared::Value...> values;
};

namespace detail {

// Where `key` stands among the declared arguments; their count when it stands nowhere.
template <class... Declared>
constexpr std::size_t indexOf(std::string_view key) {
    constexpr std::array<std::string_view, sizeof...(Declared)> keys{Declared::key...};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    return sizeof...(Declared);
}

template <class... Declared>
constexpr bool keysDiffer() {
    constexpr std::array<std::string_view, sizeof...(Declared)> keys{Declared::key...};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (keys[i] == keys[j]) return false;
        }
    }
    return true;
}

}  // namespace detail

// The value of the argument `K`: a text when it is required, an optional text otherwise. Only a
// declared key can be read.
template <Key K, class... Declared>
requires(detail::indexOf<Declared...>(K.view()) < sizeof...(Declared)) const
    auto& argument(const Arguments<Declared...>& arguments) {
    return std::get<detail::indexOf<Declared...>(K.view())>(arguments.values);
}

// A body (JSON text) as its members, when it is an object whose every value is a string but those
// named in `jsonKeys`, which may hold any JSON; absent when it is anything else or larger than a
// page's message may be (read_limits::kPageMessage).
std::optional<nlohmann::ordered_json> bodyMembers(std::string_view body, const std::vector<std::string_view>& jsonKeys);

// The declared arguments from a body; absent when the body is not an object of texts (but for its
// JSON arguments) or lacks a required one: the message is then ignored.
template <class... Declared>
std::optional<Arguments<Declared...>> readArguments(std::string_view body) {
    static_assert(detail::keysDiffer<Declared...>(), "each argument is declared once");
    std::vector<std::string_view> jsonKeys;
    ((Declared::text ? void() : jsonKeys.push_back(Declared::key)), ...);
    auto members = bodyMembers(body, jsonKeys);
    if (!members) return std::nullopt;
    bool complete = true;
    auto read = [&]<class Argument>(typename Argument::Value& value) {
        auto found = members->find(Argument::key);
        if (found != members->end()) {
            if constexpr (Argument::text) {
                value = std::move(found->template get_ref<std::string&>());
            } else {
                value = std::move(*found);
            }
        } else if constexpr (Argument::required) {
            complete = false;
        }
    };
    Arguments<Declared...> arguments;
    std::apply([&](auto&... values) { (read.template operator()<Declared>(values), ...); }, arguments.values);
    if (!complete) return std::nullopt;
    return arguments;
}

// What a message reaches (defined by the router).
struct ScriptTargets;

// A message the page posts: its name, and what serves it given the body.
struct Route {
    std::string_view name;
    std::function<void(const ScriptTargets& targets, std::string_view body)> serve;
};

// The route of the message `name` with the arguments `Declared`: its body read for them, then
// `handler` called with the targets and the arguments. A message that requires none takes any
// body, as one without its optional arguments.
template <class... Declared, class Handler>
Route route(std::string_view name, Handler handler) {
    return {name, [handler](const ScriptTargets& targets, std::string_view body) {
                auto arguments = readArguments<Declared...>(body);
                if (!arguments) {
                    if constexpr ((Declared::required || ...)) {
                        return;
                    } else {
                        arguments.emplace();
                    }
                }
                handler(targets, *arguments);
            }};
}

}  // namespace stillmoor::ui
