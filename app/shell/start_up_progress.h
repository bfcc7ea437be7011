#pragma once

#include <array>
#include <cstddef>

#include "app/storage/step_outcome.h"
#include "platform/mutex.h"

namespace stillmoor::shell {

// Start-up's storage steps before the load, in their order.
inline constexpr std::size_t kStepsBeforeTheLoad = 4;

// How far start-up's storage steps got, and whether the one-second tick still tries them and the
// load again because no document could be loaded. Locked on its own.
class StartUpProgress {
public:
    void record(std::size_t step, storage::StepOutcome outcome);
    storage::StepOutcome outcome(std::size_t step) const;
    // Whether a step the settings row depends on is undone.
    bool settingsUndone() const;

    // No document could be loaded at start-up: the tick tries until one is.
    void waitForTheLoad();
    bool waiting() const;
    void loaded();

private:
    mutable platform::Mutex mutex_;
    std::array<storage::StepOutcome, kStepsBeforeTheLoad> outcomes_ GUARDED_BY(mutex_){};
    bool waiting_ GUARDED_BY(mutex_) = false;
};

}  // namespace stillmoor::shell
