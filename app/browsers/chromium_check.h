#pragma once

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"

// The extension checks of the Chromium family (Opera's are apart). Each reads the profile in use of
// its browser (the folder a "UserDataDir" policy names, else its own under the user's Application
// Support) and tests the entry the browser keeps there for the product's extension. True when the
// extension is usable, when there is no profile, or (Chrome and Edge) when the profile's install
// policy keeps the extension out; false when the entry is missing, or with a problem recorded under
// the browser's key when the user has something to fix. Run with the browser state's lock held.
namespace stillmoor::browsers {

bool checkEdgeExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkEdgeBetaExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkEdgeDevExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkChromeExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkChromeBetaExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkChromeDevExtension(const ExtensionCheckContext& context, BrowserStateData& state);
// Brave's channels share Brave's folder policy and private-mode policy.
bool checkBraveExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkBraveBetaExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkBraveNightlyExtension(const ExtensionCheckContext& context, BrowserStateData& state);
// Chrome's folder policy moves these browsers' folders too; Sidekick has a policy of its own.
bool checkVivaldiExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkSidekickExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkArcExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkEcosiaExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkDiaExtension(const ExtensionCheckContext& context, BrowserStateData& state);
bool checkCometExtension(const ExtensionCheckContext& context, BrowserStateData& state);
// No folder policy; only an entry that refuses private windows outright fails there.
bool checkAtlasExtension(const ExtensionCheckContext& context, BrowserStateData& state);

// The user-data folder of a browser whose own lies at `supportFolder` under the user's Application
// Support folder: the folder `policy` names, read and expanded once per process into the state's
// cache, else the browser's own.
std::string chromiumUserDataFolder(const BrowserEnvironment& environment, BrowserStateData& state,
                                   UserDataDirPolicy policy, std::string_view supportFolder);

}  // namespace stillmoor::browsers
