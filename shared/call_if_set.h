#pragma once

#include <utility>

namespace stillmoor::shared {

// Calls `function` when it is set: a hook a build, a run or a test may leave empty.
template <class Function, class... Arguments>
void callIfSet(const Function& function, Arguments&&... arguments) {
    if (function) function(std::forward<Arguments>(arguments)...);
}

}  // namespace stillmoor::shared
