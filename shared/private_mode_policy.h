#pragma once

#include <string_view>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/workspace.h"

// Whether an administrator has switched off a browser's private windows by policy. The agent reads
// it for Edge, Chrome and Brave at start-up, each relay build for its own browser family; any
// source that says so wins, none can undo another.
namespace stillmoor::shared {

struct PrivateModePolicy {
    enum class Counts {
        integerOne,   // the key holds the integer 1
        booleanTrue,  // the key holds the Boolean true
    };
    // Under the local Library folder only.
    std::string_view managedPreferences;
    // Under the Library folders of the local, user, network and system domains, in that order.
    std::string_view preferences;
    std::string_view key;
    Counts counts;
    // Also read the policy file inside the Firefox application.
    bool readsFirefoxPolicyFile = false;
};

const PrivateModePolicy& firefoxPrivateModePolicy();
const PrivateModePolicy& edgePrivateModePolicy();
const PrivateModePolicy& chromePrivateModePolicy();
const PrivateModePolicy& bravePrivateModePolicy();

struct PolicySources {
    const platform::Paths& paths;
    const platform::FileSystem& fileSystem;
    const platform::Workspace& workspace;
};

// Missing, unreadable or differently typed sources count as not disabling.
bool privateModeDisabledByPolicy(const PrivateModePolicy& policy, const PolicySources& sources);

}  // namespace stillmoor::shared
