#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/browsers/browser_files.h"
#include "platform/paths.h"
#include "platform/session.h"

namespace stillmoor::browsers {

// A Chromium-family browser's "UserDataDir" policy, by the preference domain that holds it.
struct UserDataDirPolicy {
    std::string_view domain;
};

inline constexpr UserDataDirPolicy kChromeUserDataDirPolicy{"com.google.Chrome"};
inline constexpr UserDataDirPolicy kEdgeUserDataDirPolicy{"com.microsoft.Edge"};
inline constexpr UserDataDirPolicy kSidekickUserDataDirPolicy{"com.pushplaylabs.sidekick"};
inline constexpr UserDataDirPolicy kBraveUserDataDirPolicy{"com.brave.browser"};

// The policy's value as stored, from the first of the computer's and then the user's Library
// folder, its "Managed Preferences" file before its "Preferences" file, that is a dictionary
// holding "UserDataDir" as a string (the empty string included). Reads afresh on every call.
std::optional<std::string> readUserDataDirPolicy(const BrowserFiles& files, const BrowserFolders& folders,
                                                 UserDataDirPolicy policy);

// What the variables of a policy folder stand for.
struct PolicyPathVariables {
    std::string userName;                    // "${user_name}": the login name
    std::optional<std::string> machineName;  // "${machine_name}": the computer's name, when it has one
    std::string users;                       // "${users}": the folder of the home folders
    std::string documents;                   // "${documents}": the user's documents folder

    static PolicyPathVariables of(const platform::Paths& paths, const platform::Session& session);
};

// `path` with each known variable replaced, in the order above, literally and case-sensitively;
// a replacement is not searched again for its own variable. Anything else stays as it is.
std::string expandPolicyPathVariables(std::string_view path, const PolicyPathVariables& variables);

// The folder a policy value names, as the browser would use it: its variables expanded, then its
// "." and ".." worked out on the text alone. Absent when a ".." would climb above its start: such a
// folder lies outside the root, and nothing is read or written there. An empty value stays empty.
std::optional<std::string> policyFolder(std::string_view value, const PolicyPathVariables& variables);

}  // namespace stillmoor::browsers
