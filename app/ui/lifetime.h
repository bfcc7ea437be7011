#pragma once

#include <memory>
#include <utility>

namespace stillmoor::ui {

// The life of whatever holds it, for completions and queued work that may come after that is gone.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // `work` wrapped so that it does nothing once this is gone.
    template <class Work>
    auto whileAlive(Work work) const {
        return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)](auto&&... arguments) {
            if (alive.lock()) work(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace stillmoor::ui
