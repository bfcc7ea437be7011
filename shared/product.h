#pragma once

#include <string>
#include <string_view>

namespace stillmoor::shared {

inline constexpr std::string_view kApplicationName = "Stillmoor Blocker";
inline constexpr std::string_view kBundleIdentifier = "com.stillmoorhq.blocker";
inline constexpr std::string_view kApplicationExecutable =
    "/Applications/Stillmoor Blocker.app/Contents/MacOS/Stillmoor Blocker";
// The maker's web site, under which the news, story and support pages lie.
inline constexpr std::string_view kMakerSite = "https://stillmoorhq.com";
// The maker's support page, which Help opens from the status menu and from the settings page.
inline std::string supportPageAddress() { return std::string(kMakerSite) + "/support/"; }
// The Safari extension, where the application bundle keeps its extensions.
inline constexpr std::string_view kSafariExtensionBundle =
    "/Applications/Stillmoor Blocker.app/Contents/PlugIns/AppexRelay.appex";
inline constexpr std::string_view kLaunchAgentPlist = "/Library/LaunchAgents/com.stillmoorhq.blocker.agent.plist";
// The product's folder in the shared Application Support folder, where the relays the browsers'
// manifests name are installed; written between that folder and a relay's name.
inline constexpr std::string_view kRelayFolder = "/Stillmoor/";

}  // namespace stillmoor::shared
