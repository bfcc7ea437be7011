/*
 * Turns the folders under /Users into the account names of the settings document, leaves out
 * folders that are not accounts, and stores the result in the current settings.
 */
#include "app/shell/local_users.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/utf8.h"

namespace stillmoor::shell {

std::vector<std::string> localUserNames(const std::vector<std::string>& folderNames) {
    // Matching is exact and case-sensitive, so "guest" stays in.
    static constexpr std::array<std::string_view, 4> kNotAccounts{"root", "Guest", "Shared", ".localized"};
    std::vector<std::string> names;
    for (const auto& name : folderNames) {
        // Folder names are bytes; the document carries only UTF-8.
        if (std::find(kNotAccounts.begin(), kNotAccounts.end(), name) == kNotAccounts.end())
            names.push_back(platform::validUtf8(name));
    }
    return names;
}

void loadLocalUsers(storage::StorageContext& context) {
    auto folder = context.paths.resolve("/Users");
    auto listed = context.fileSystem.list(folder);
    // A folder that cannot be listed leaves one empty name rather than none.
    std::vector<std::string> users = listed ? localUserNames(*listed) : std::vector<std::string>{""};
    context.currentSettings.update([&](shared::Settings& settings) { settings.additional.users = std::move(users); });
}

}  // namespace stillmoor::shell
