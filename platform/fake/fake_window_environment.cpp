/*
 * Keeps theme observers in a shared table that the environment owns and each observation only
 * weakly points at, so ending an observation works in either order of destruction.
 * observeThemeChanges makes the table on first use and files the handler under a new id, and
 * changeTheme calls the handlers in the order they were added. Calls run on the main queue, as the
 * assertion checks.
 */
#include "platform/fake/fake_window_environment.h"

#include <map>

#include "platform/dispatch.h"

namespace stillmoor::platform {

struct FakeWindowEnvironment::Observers {
    std::map<int, std::function<void()>> handlers;
    int nextId = 0;
};

// Ends its observation when destroyed, even after the environment is gone.
class FakeWindowEnvironment::ThemeObservation final : public WindowEnvironment::Observation {
public:
    ThemeObservation(std::weak_ptr<Observers> observers, int id) : observers_(std::move(observers)), id_(id) {}
    ~ThemeObservation() override {
        if (auto observers = observers_.lock()) observers->handlers.erase(id_);
    }

private:
    std::weak_ptr<Observers> observers_;
    int id_;
};

std::unique_ptr<WindowEnvironment::Observation> FakeWindowEnvironment::observeThemeChanges(
    std::function<void()> handler) {
    assertOnMainQueue();
    if (!observers_) observers_ = std::make_shared<Observers>();
    // Ids count up from 0 and are never reused, so erasing one observation cannot remove a handler
    // added later.
    const int id = observers_->nextId++;
    observers_->handlers.emplace(id, std::move(handler));
    return std::make_unique<ThemeObservation>(observers_, id);
}

void FakeWindowEnvironment::changeTheme() {
    // No observer was ever added, so there is no table and nothing to call.
    if (!observers_) return;
    // A copy, so a handler may end its own observation.
    const auto handlers = observers_->handlers;
    // Because the loop walks the copy, a handler whose observation another handler ends during
    // this call is still called this once.
    for (const auto& [id, handler] : handlers) handler();
}

}  // namespace stillmoor::platform
