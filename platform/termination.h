#pragma once

#include <functional>
#include <memory>

namespace stillmoor::platform {

// While it exists, a request to end the process (SIGTERM, or SIGINT from the terminal) no longer
// ends it at once: the handler runs on a thread of its own instead, once per request, and the
// program ends itself in order. One watch at a time; destroying it restores the default actions.
class TerminationWatch {
public:
    virtual ~TerminationWatch() = default;
};

// Null when the watch cannot be set up (another one exists, or no thread can be made).
std::unique_ptr<TerminationWatch> watchTerminationRequests(std::function<void()> handler);

}  // namespace stillmoor::platform
