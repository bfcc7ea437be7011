#include "app/browsers/private_mode_policies.h"

#include "shared/private_mode_policy.h"

namespace stillmoor::browsers {

void readPrivateModePolicies(const BrowserEnvironment& environment, BrowserState& state) {
    const PolicySources sources{environment.files.paths, environment.files.fileSystem, environment.workspace};
    const bool edge = privateModeDisabledByPolicy(edgePrivateModePolicy(), sources);
    const bool chrome = privateModeDisabledByPolicy(chromePrivateModePolicy(), sources);
    const bool brave = privateModeDisabledByPolicy(bravePrivateModePolicy(), sources);
    state.withLock([&](BrowserStateData& data) {
        data.edgePrivateModeDisabled = data.edgePrivateModeDisabled || edge;
        data.chromePrivateModeDisabled = data.chromePrivateModeDisabled || chrome;
        data.bravePrivateModeDisabled = data.bravePrivateModeDisabled || brave;
    });
}

}  // namespace stillmoor::browsers
