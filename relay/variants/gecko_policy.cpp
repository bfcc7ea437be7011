/*
 * Names where this browser's private-mode setting is read: a managed and a user preferences file
 * and the key, with Counts::booleanTrue as the value kind that counts, and readsFirefoxPolicyFile
 * set.
 */
#include "relay/private_mode_policy.h"

namespace stillmoor::relay {

const PrivateModePolicy& firefoxPrivateModePolicy() {
    // Built once on first call, so the returned reference stays valid for the whole run.
    static const PrivateModePolicy policy{
        .managedPreferences = "/Managed Preferences/org.mozilla.firefox.plist",
        .preferences = "/Preferences/org.mozilla.firefox.plist",
        .key = "DisablePrivateBrowsing",
        .counts = PrivateModePolicy::Counts::booleanTrue,
        .readsFirefoxPolicyFile = true,
    };
    return policy;
}

}  // namespace stillmoor::relay
