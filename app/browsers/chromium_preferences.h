#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Reading the JSON files a Chromium-family profile keeps ("Preferences", "Secure Preferences"):
// a member of another type than expected counts as missing.
namespace stillmoor::browsers::chromium_preferences {

using Json = nlohmann::json;

// The product's extension in the Chrome store; other Chromium-family browsers install it from there.
inline constexpr std::string_view kChromeStoreId = "blahkpjnmaflmmdpieeemenfnlhhimgn";
// The same in Microsoft's store, for Edge.
inline constexpr std::string_view kEdgeStoreId = "bdbikgehbfadfofcofmfnnhmedbheaao";

// In the browsers' preference files an empty object says nothing: only a non-empty one counts.
const Json* objectMember(const Json* parent, std::string_view key);
// The file's top level when it is such an object.
const Json* fileObject(const std::optional<Json>& file);
// The member when it is an array whose every element is a string.
const Json* stringArray(const Json* parent, std::string_view key);
bool contains(const Json& strings, std::string_view text);
// The member is the Boolean true (false).
bool isTrue(const Json& object, std::string_view key);
bool isFalse(const Json& object, std::string_view key);
// "disable_reasons" lists a reason or "state" is the number 0.
bool isDisabled(const Json& entry);
// "runtime_granted_permissions" grants a list of sites without "<all_urls>".
bool lacksAllSites(const Json& entry);
// The extension's entry under `container` ("settings", or Opera's "opsettings") of "extensions";
// an empty object is still one.
const Json* extensionEntry(const Json* file, std::string_view container, std::string_view storeId);
// The profile's "restricted_sites" list of texts, when "Preferences" keeps one.
const Json* restrictedSites(const Json* preferences);
// A restricted entry that names a site: not "null", not empty, not an extension's own page.
bool isRealSite(const Json& site);

}  // namespace stillmoor::browsers::chromium_preferences
