/*
 * Keeps one workspace's handlers in a shared registry keyed by an id that only grows. add stores a
 * handler and returns an observation that erases that id when destroyed. post copies the handlers
 * out under the lock, then calls them after releasing it.
 */
#include "platform/workspace_observers.h"

#include <map>
#include <vector>

#include "platform/mutex.h"

namespace stillmoor::platform {

struct WorkspaceObservers::Registry {
    Mutex mutex;
    std::uint64_t nextId GUARDED_BY(mutex) = 0;
    std::map<std::uint64_t, std::shared_ptr<Workspace::EventHandler>> handlers GUARDED_BY(mutex);
};

namespace {

class RegisteredObservation final : public Workspace::Observation {
public:
    RegisteredObservation(std::weak_ptr<WorkspaceObservers::Registry> registry, std::uint64_t id)
        : registry_(std::move(registry)), id_(id) {}
    // The registry is held weakly, so an observation destroyed after its observers are gone finds
    // nothing to erase.
    ~RegisteredObservation() override {
        if (auto registry = registry_.lock()) {
            MutexLock lock(registry->mutex);
            registry->handlers.erase(id_);
        }
    }

private:
    std::weak_ptr<WorkspaceObservers::Registry> registry_;
    std::uint64_t id_;
};

}  // namespace

WorkspaceObservers::WorkspaceObservers() : registry_(std::make_shared<Registry>()) {}

std::unique_ptr<Workspace::Observation> WorkspaceObservers::add(Workspace::EventHandler handler) {
    MutexLock lock(registry_->mutex);
    auto id = registry_->nextId++;
    registry_->handlers.emplace(id, std::make_shared<Workspace::EventHandler>(std::move(handler)));
    return std::make_unique<RegisteredObservation>(registry_, id);
}

void WorkspaceObservers::post(const SystemEventInfo& info) const {
    std::vector<std::shared_ptr<Workspace::EventHandler>> handlers;
    {
        MutexLock lock(registry_->mutex);
        // The handlers are copied as shared pointers. One whose observation ends during this post
        // is still kept alive and called for this event.
        for (const auto& [id, handler] : registry_->handlers) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) (*handler)(info);
}

}  // namespace stillmoor::platform
