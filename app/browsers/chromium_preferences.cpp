/*
 * Null-tolerant readers for Chromium preference JSON. Each one returns null or false when a member
 * is missing or of the wrong type, so calls can be chained without checks between them.
 */
#include "app/browsers/chromium_preferences.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace stillmoor::browsers::chromium_preferences {

const Json* objectMember(const Json* parent, std::string_view key) {
    if (!parent) return nullptr;
    auto member = parent->find(key);
    // An empty object is treated like a missing one, and a non-object parent finds nothing, since
    // nlohmann's find returns end() for it.
    if (member == parent->end() || !member->is_object() || member->empty()) return nullptr;
    return &*member;
}

const Json* fileObject(const std::optional<Json>& file) {
    return file && file->is_object() && !file->empty() ? &*file : nullptr;
}

const Json* stringArray(const Json* parent, std::string_view key) {
    if (!parent) return nullptr;
    auto member = parent->find(key);
    if (member == parent->end() || !member->is_array()) return nullptr;
    // An empty array passes vacuously, so callers get an empty list rather than none; an empty
    // allow list therefore contains no store id.
    bool allStrings = std::all_of(member->begin(), member->end(), [](const Json& item) { return item.is_string(); });
    return allStrings ? &*member : nullptr;
}

bool contains(const Json& strings, std::string_view text) {
    return std::any_of(strings.begin(), strings.end(), [&](const Json& item) {
        // The type test keeps get_ref from throwing on a non-string element.
        return item.is_string() && item.get_ref<const std::string&>() == text;
    });
}

bool isTrue(const Json& object, std::string_view key) {
    auto value = object.find(key);
    // A missing or non-Boolean member is neither true nor false, so isFalse is not the negation of
    // isTrue.
    return value != object.end() && value->is_boolean() && value->get<bool>();
}

bool isFalse(const Json& object, std::string_view key) {
    auto value = object.find(key);
    return value != object.end() && value->is_boolean() && !value->get<bool>();
}

bool isDisabled(const Json& entry) {
    auto disableReasons = entry.find("disable_reasons");
    if (disableReasons != entry.end() && disableReasons->is_array() && !disableReasons->empty()) return true;
    auto state = entry.find("state");
    // A state of 1, or no state at all, leaves the entry enabled.
    return state != entry.end() && state->is_number() && *state == 0;
}

bool lacksAllSites(const Json& entry) {
    const Json* sites = stringArray(objectMember(&entry, "runtime_granted_permissions"), "scriptable_host");
    // With no grant list the test is false, but an empty scriptable_host list lacks all sites.
    return sites && !contains(*sites, "<all_urls>");
}

const Json* extensionEntry(const Json* file, std::string_view container, std::string_view storeId) {
    const Json* settings = objectMember(objectMember(file, "extensions"), container);
    if (!settings) return nullptr;
    auto entry = settings->find(storeId);
    // Unlike objectMember, an empty entry object is still returned.
    return entry != settings->end() && entry->is_object() ? &*entry : nullptr;
}

const Json* restrictedSites(const Json* preferences) {
    return stringArray(objectMember(objectMember(preferences, "extensions"), "user_permissions"), "restricted_sites");
}

bool isRealSite(const Json& site) {
    // get_ref throws on a non-string, so callers pass only elements of a list that stringArray
    // accepted.
    const auto& text = site.get_ref<const std::string&>();
    return text != "null" && !text.empty() && !text.starts_with("chrome-extension://");
}

}  // namespace stillmoor::browsers::chromium_preferences
