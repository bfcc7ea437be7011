#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/paths.h"

namespace stillmoor::platform {

// Suite names the system uses.
inline constexpr std::string_view kStandardSuite = "com.stillmoorhq.blocker";
inline constexpr std::string_view kAppGroupSuite = "group.stillmoorhq.blocker-shared-data";

// A named suite of property-list-like values (strings, numbers, booleans, arrays, dictionaries,
// held as JSON), shared between processes of the same user.
class UserDefaults {
public:
    using Value = nlohmann::json;
    using Observer = std::function<void(const std::optional<Value>& newValue)>;

    // Keeps an observation alive; observation stops when it is destroyed.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~UserDefaults() = default;

    virtual std::optional<Value> value(std::string_view key) const = 0;
    virtual void set(std::string_view key, Value value) = 0;
    virtual void remove(std::string_view key) = 0;

    // Calls `observer` whenever the value under `key` changes, in this process or in another one
    // (within about a second); from a background thread.
    virtual std::unique_ptr<Observation> observe(std::string_view key, Observer observer) = 0;

    // A string value; absent when missing or not a string.
    std::optional<std::string> string(std::string_view key) const;
};

// The file-backed suite <home>/Library/Preferences/<suite>.json (folder 0700, file 0600).
std::unique_ptr<UserDefaults> openUserDefaults(const Paths& paths, std::string_view suiteName);

}  // namespace stillmoor::platform
