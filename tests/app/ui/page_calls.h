#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace stillmoor::testing {

// The arguments of a script that is exactly one call "name(a, b, ...);" whose arguments are all
// JSON values, as a JSON array; absent for any other script. A JSON text with U+2028 and U+2029
// escaped reads the same in JavaScript, so this shows what the page receives, and that nothing else
// runs.
inline std::optional<nlohmann::json> callArguments(std::string_view script, std::string_view name) {
    const std::string open = std::string(name) + "(";
    if (!script.starts_with(open) || !script.ends_with(");")) return std::nullopt;
    if (script.find("\u2028") != std::string_view::npos || script.find("\u2029") != std::string_view::npos)
        return std::nullopt;
    std::string inner(script.substr(open.size(), script.size() - open.size() - 2));
    auto arguments = nlohmann::json::parse("[" + inner + "]", nullptr, false);
    if (arguments.is_discarded()) return std::nullopt;
    return arguments;
}

// The promise id and payload of a "resolvePromise(id, payload, null);" script.
struct Resolution {
    std::string promiseId;
    nlohmann::json payload;
};
inline std::optional<Resolution> resolution(std::string_view script) {
    auto arguments = callArguments(script, "resolvePromise");
    if (!arguments || arguments->size() != 3 || !(*arguments)[0].is_string() || !(*arguments)[2].is_null())
        return std::nullopt;
    return Resolution{(*arguments)[0].get<std::string>(), (*arguments)[1]};
}

}  // namespace stillmoor::testing
