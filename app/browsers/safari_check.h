#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"
#include "platform/safari_services.h"

namespace stillmoor::browsers {

// Codes of the Safari extension check.
enum SafariExtensionStatus : std::int64_t {
    kSafariExtensionOff = 0,  // missing or switched off, or Safari's version is unknown
    kSafariExtensionUsable = 1,
    kSafariPrivateBrowsingDenied = 2,
    kSafariSettingsUnreadable = 3,  // the container's list cannot be read (no full disk access)
    kSafariProfileWithoutExtension = 4,
    kSafariWebsitesNotAllGranted = 5,
};

// Safari's major version from its application's "CFBundleShortVersionString"; absent when Safari
// is not installed or the version does not begin with a whole number.
std::optional<std::int64_t> safariMajorVersion(const BrowserEnvironment& environment);

// The state of the product's Safari extension as a status code, also kept as the state's
// `safariExtensionStatus`. Safari 17 and later: from Safari's own extension lists in its container
// and its profiles; earlier: what Safari Services last reported. Run with the lock held.
std::int64_t checkSafariExtension(const BrowserEnvironment& environment, BrowserStateData& state);

// The completion of Safari Services' state query: enabled only with a state saying so and no error.
void receiveSafariExtensionState(BrowserState& state, const std::optional<platform::SafariExtensionState>& reported,
                                 const std::optional<std::string>& error);

}  // namespace stillmoor::browsers
