#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/browsers/browser_context.h"
#include "app/browsers/browser_families.h"
#include "app/browsers/browser_state.h"

// The extension check of the Firefox family. It finds the profile the browser's own application ran last
// among those its "profiles.ini" lists, then reads that profile's add-on registry and permission
// store. True when the add-on is installed, active and allowed in private windows, or when those
// files cannot be read; false when there is no such profile or the add-on is missing, or with a
// problem recorded under the browser's key (the reason and the profile's name). Run with the
// browser state's lock held.
namespace stillmoor::browsers {

bool checkGeckoExtension(std::string_view browserKey, const GeckoFamily& browser, const ExtensionCheckContext& context,
                         BrowserStateData& state);

// The lines of a profile file. Every line break of Unicode ends a line, a carriage return followed
// by a line feed counting as one; nothing is trimmed. A final line break adds no line.
std::vector<std::string_view> profileFileLines(std::string_view text);

}  // namespace stillmoor::browsers
