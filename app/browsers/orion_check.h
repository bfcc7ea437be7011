#pragma once

#include <string_view>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_families.h"
#include "app/browsers/browser_state.h"

namespace stillmoor::browsers {

// Orion's extension check: the extension must be usable in "Defaults" and in every profile Orion
// lists (on, allowed on all sites, access "alwaysAllow"). A profile without the extension's entry
// does not count; some profiles without it record "?reason=profiles", none at all records nothing.
// Problems carry no profile. Run with the browser state's lock held.
bool checkOrionExtension(std::string_view browserKey, const OrionFamily& browser, const ExtensionCheckContext& context,
                         BrowserStateData& state);

}  // namespace stillmoor::browsers
