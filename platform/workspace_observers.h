#pragma once

#include <memory>

#include "platform/workspace.h"

namespace stillmoor::platform {

// The observers of one workspace. Handlers are called on the posting thread, outside any lock, so
// a handler may add or end observations; an observation may outlive the workspace.
class WorkspaceObservers {
public:
    WorkspaceObservers();

    std::unique_ptr<Workspace::Observation> add(Workspace::EventHandler handler);
    void post(const SystemEventInfo& info) const;

    struct Registry;  // defined where it is used

private:
    std::shared_ptr<Registry> registry_;
};

}  // namespace stillmoor::platform
