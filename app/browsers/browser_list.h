#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_state.h"

namespace stillmoor::browsers {

// The answer to the settings page's request for "browserList".
struct BrowserList {
    // Four fields joined by "@": the installed supported browsers whose extension has a problem,
    // those missing a file they need to reach the product, those that work, and the installed
    // unsupported browsers; each a ","-joined list of keys in table order.
    std::string reply;
    // The Safari check's code when Safari is installed, for the repair actions.
    std::optional<std::int64_t> safariStatus;
};

// Empties the problems and runs the extension check of every installed supported browser whose
// files are in place, all under the state's lock, so the problems afterwards are this run's alone.
// `justInstalled`: the product was installed at this launch and the page has not loaded yet.
BrowserList buildBrowserList(const ExtensionCheckContext& context, bool justInstalled, BrowserState& state);

}  // namespace stillmoor::browsers
