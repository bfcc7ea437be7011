#pragma once

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/browsers/chromium_preferences.h"
#include "app/browsers/user_data_dir_policy.h"

namespace stillmoor::shared {
struct PrivateModePolicy;
}

// What a browser family's extension check needs to know of one browser. Folders lie under the
// user's Application Support folder.
namespace stillmoor::browsers {

// Safari's check reads Safari's own lists and gives a status instead.
struct SafariFamily {};

struct ChromiumFamily {
    // Chrome and Edge also read the profile's install lists and private-window setting, and Edge
    // names the restricted sites; the others read neither.
    enum class Form { chrome, edge, other };
    // Whether the extension must be allowed in private windows: unless the entry allows it, or only
    // when the entry refuses it outright.
    enum class PrivateWindows { mustBeAllowed, mustNotBeRefused };

    std::string_view userDataFolder;
    std::optional<UserDataDirPolicy> userDataDirPolicy = std::nullopt;  // none: always the browser's own folder
    Form form = Form::other;
    std::string_view storeId = chromium_preferences::kChromeStoreId;
    // A policy that switches the browser's private windows off; null: private windows always count.
    const shared::PrivateModePolicy* privateModePolicy = nullptr;
    PrivateWindows privateWindows = PrivateWindows::mustBeAllowed;
};

struct OperaFamily {
    std::string_view userDataFolder;
    // Opera GX: reads "Default" when it holds "Secure Preferences", else the top of its folder, and
    // records problems without a profile.
    bool singleProfile = false;
};

struct GeckoFamily {
    std::string_view profilesFolder;  // holds "profiles.ini"
    // A profile qualifies when its last platform folder lies in any of these applications.
    std::vector<std::string_view> applications;
};

struct OrionFamily {
    std::string_view folder;
};

using BrowserFamily = std::variant<SafariFamily, ChromiumFamily, OperaFamily, GeckoFamily, OrionFamily>;

}  // namespace stillmoor::browsers
