/*
 * Names where this browser's private-mode setting is read: a managed and a user preferences file
 * and the key, with Counts::integerOne as the value kind that counts.
 */
#include "relay/private_mode_policy.h"

namespace stillmoor::relay {

const PrivateModePolicy& chromePrivateModePolicy() {
    // Built once on first call, so the returned reference stays valid for the whole run.
    static const PrivateModePolicy policy{
        .managedPreferences = "/Managed Preferences/com.google.Chrome.plist",
        .preferences = "/Preferences/com.google.Chrome.plist",
        .key = "IncognitoModeAvailability",
        .counts = PrivateModePolicy::Counts::integerOne,
    };
    return policy;
}

}  // namespace stillmoor::relay
