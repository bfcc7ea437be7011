#pragma once

#include <string_view>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_families.h"
#include "app/browsers/browser_state.h"

// The extension check of the Opera channels. Opera keeps its profiles as the Chromium family does,
// with the extension's entry under "opsettings" as well as "settings", installed from the Chrome
// store or from Opera's own. True when the extension is usable or (not Opera GX) when there is no
// profile; false when no entry is found, or with a problem recorded under the browser's key. Run
// with the browser state's lock held.
namespace stillmoor::browsers {

bool checkOperaExtension(std::string_view browserKey, const OperaFamily& browser, const ExtensionCheckContext& context,
                         BrowserStateData& state);

}  // namespace stillmoor::browsers
