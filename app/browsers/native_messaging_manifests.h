#pragma once

#include <string>
#include <string_view>

#include "app/browsers/browser_context.h"

namespace stillmoor::browsers {

inline constexpr std::string_view kManifestFileName = "com.stillmoor.stillmoor.json";

// Which relay a manifest names and which extensions it lets in.
enum class ManifestVariant { chromium, edge, gecko };

// The manifest text: tab-indented, line feeds, no final one, members in their fixed order. The
// relay's path is `applicationSupport` (the local Application Support folder as reached on this
// machine) followed by the relay's place in the shared folder.
std::string hostManifest(ManifestVariant variant, std::string_view applicationSupport);

// Removes what an older host left behind, then gives every installed supported browser its
// manifest in its folder under the user's Application Support (and in the folder its
// "UserDataDir" policy names) where none exists yet. Folders are made 0755 and manifests 0644:
// another account must not be able to change the program a browser runs. Failures are silent; each
// browser's folders are a unit that the first failure ends.
void writeNativeMessagingManifests(const BrowserEnvironment& environment);

}  // namespace stillmoor::browsers
