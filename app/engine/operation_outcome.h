#pragma once

#include <string>
#include <utility>
#include <variant>

#include "app/storage/settings_store.h"

namespace stillmoor::engine {

// What became of an operation asked for from outside the engine: done (carried out and stored, or
// nothing to store), refused with a sentence for the user (nothing changed), or carried out and in
// force but not stored. Callers tell the three apart: each is said to the user in its own words.
class [[nodiscard]] OperationOutcome {
public:
    static OperationOutcome done() { return OperationOutcome(Done{}); }
    static OperationOutcome refused(std::string reason) { return OperationOutcome(std::move(reason)); }
    static OperationOutcome saveFailed(storage::SaveFailure failure) { return OperationOutcome(failure); }
    // A change carried out, by what became of its save.
    static OperationOutcome ofSave(const storage::SaveResult& saved) {
        return saved.ok() ? done() : saveFailed(saved.reason());
    }

    bool isDone() const { return std::holds_alternative<Done>(state_); }
    bool isRefused() const { return std::holds_alternative<std::string>(state_); }
    bool isSaveFailed() const { return std::holds_alternative<storage::SaveFailure>(state_); }
    // Done or save failed: the change is in force either way.
    bool carriedOut() const { return !isRefused(); }

    // Only when refused.
    const std::string& refusal() const { return std::get<std::string>(state_); }
    // Only when the save failed.
    storage::SaveFailure saveFailure() const { return std::get<storage::SaveFailure>(state_); }
    // Only when carried out: what became of its save.
    storage::SaveResult save() const {
        if (isSaveFailed()) return shared::Failed<storage::SaveFailure>{saveFailure()};
        return {};
    }

private:
    struct Done {};
    explicit OperationOutcome(std::variant<Done, std::string, storage::SaveFailure> state) : state_(std::move(state)) {}

    std::variant<Done, std::string, storage::SaveFailure> state_;
};

}  // namespace stillmoor::engine
