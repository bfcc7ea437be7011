#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/browsers/browser_files.h"

namespace stillmoor::browsers {

// The profile of a Chromium-family browser the user works in, by its folder name inside
// `userDataFolder` (a system path without a trailing slash): the one "Local State" names as last
// used when it is a candidate, else the candidate whose "History" changed last. Candidates are the
// profiles "Local State" lists (without "login-staging" and the browsers' own system profiles) and
// "Guest Profile" when its folder exists. Absent when "Local State" is missing, not JSON, not an
// object with a "profile" object, or there is no candidate.
std::optional<std::string> findChromiumProfile(const BrowserFiles& files, std::string_view userDataFolder);

}  // namespace stillmoor::browsers
