/*
 * Walks the supported browsers and asks once about each distinct private-mode policy named by a
 * Chromium-family row. The disabled policies are collected while the files are read outside the
 * lock, then added to the state in a single locked step.
 */
#include "app/browsers/private_mode_policies.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "app/browsers/browser_tables.h"
#include "shared/private_mode_policy.h"

namespace stillmoor::browsers {

void readPrivateModePolicies(const BrowserEnvironment& environment, BrowserState& state) {
    const shared::PolicySources sources{environment.files.paths, environment.files.fileSystem, environment.workspace};
    std::vector<const shared::PrivateModePolicy*> read, disabled;
    for (const auto& browser : supportedBrowsers()) {
        const auto* chromium = std::get_if<ChromiumFamily>(&browser.family);
        const shared::PrivateModePolicy* policy = chromium ? chromium->privateModePolicy : nullptr;
        // The channels of a browser share its policy: each is read once.
        if (!policy || std::find(read.begin(), read.end(), policy) != read.end()) continue;
        read.push_back(policy);
        if (shared::privateModeDisabledByPolicy(*policy, sources)) disabled.push_back(policy);
    }
    // Only inserts, so a policy recorded by an earlier call is never removed here.
    state.withLock([&](BrowserStateData& data) { data.privateModeDisabled.insert(disabled.begin(), disabled.end()); });
}

}  // namespace stillmoor::browsers
