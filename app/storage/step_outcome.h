#pragma once

namespace stillmoor::storage {

// How far a start-up step got, for start-up to tell what to try again and whether the settings may
// be read yet.
enum class StepOutcome {
    done,
    statisticsUndone,  // all that the settings need; a statistics file's part is left undone
    settingsUndone,    // part of what the settings row needs is undone: it may not be read yet
};

// The outcome of two parts of one step.
constexpr StepOutcome worse(StepOutcome a, StepOutcome b) { return a > b ? a : b; }

}  // namespace stillmoor::storage
