#pragma once

#include "app/browsers/browser_files.h"
#include "app/browsers/browser_state.h"
#include "app/browsers/user_data_dir_policy.h"
#include "platform/workspace.h"

namespace stillmoor::browsers {

// What the manifests, the policy folders and the extension checks read of the machine.
struct BrowserEnvironment {
    BrowserFiles files;
    const platform::Workspace& workspace;  // finds installed browsers
    BrowserFolders folders;
    PolicyPathVariables policyVariables;
};

// The same for an extension check, with what it needs of the settings.
struct ExtensionCheckContext : BrowserEnvironment {
    // The settings are loaded and their `forceAllowFile` is "true": the extension must be allowed
    // on file addresses.
    bool forceAllowFile = false;
};

}  // namespace stillmoor::browsers
