#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace stillmoor::platform {

// An exclusive claim on a lock file, held while the object lives and released however the
// process ends.
class ExclusiveLock {
public:
    virtual ~ExclusiveLock() = default;
};

struct LockAttempt {
    enum class Outcome { taken, heldElsewhere, failed };
    Outcome outcome = Outcome::failed;
    std::unique_ptr<ExclusiveLock> lock;  // set when taken
    std::string error;                    // the system's text when failed
};

// Claims `path` without waiting. The file is created when missing (mode 0600, never through a
// link at the path) with its missing folders (0700). Any other holder, in this process or
// another, makes the claim `heldElsewhere`.
LockAttempt lockExclusively(const std::filesystem::path& path);

}  // namespace stillmoor::platform
