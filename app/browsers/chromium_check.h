#pragma once

#include <string>
#include <string_view>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_families.h"
#include "app/browsers/browser_state.h"

// The extension check of the Chromium family (Opera's is apart). It reads the profile in use of the
// browser (the folder a "UserDataDir" policy names, else its own under the user's Application
// Support) and tests the entry the browser keeps there for the product's extension. True when the
// extension is usable, when there is no profile, or (Chrome and Edge) when the profile's install
// policy keeps the extension out; false when the entry is missing, or with a problem recorded under
// the browser's key when the user has something to fix. Run with the browser state's lock held.
namespace stillmoor::browsers {

bool checkChromiumExtension(std::string_view browserKey, const ChromiumFamily& browser,
                            const ExtensionCheckContext& context, BrowserStateData& state);

// The user-data folder of a browser whose own lies at `supportFolder` under the user's Application
// Support folder: the folder `policy` names, read and expanded once per process into the state's
// cache, else the browser's own.
std::string chromiumUserDataFolder(const BrowserEnvironment& environment, BrowserStateData& state,
                                   UserDataDirPolicy policy, std::string_view supportFolder);

}  // namespace stillmoor::browsers
