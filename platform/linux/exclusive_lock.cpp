/*
 * Takes an exclusive, non-blocking flock on a lock file, creating the file and its parent folders
 * owner-only where missing. It reports whether the lock was taken, is held by another open
 * description, or failed with the system's reason. Only on success does the caller get the
 * FileLock, whose descriptor keeps the claim.
 */
#include "platform/exclusive_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/linux/descriptor.h"

namespace stillmoor::platform {
namespace {

// An open description of the lock file that holds the flock; closing it lets the claim go.
class FileLock final : public ExclusiveLock {
public:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd() const { return fd_.get(); }

private:
    Descriptor fd_;
};

LockAttempt failure(std::string error) { return {LockAttempt::Outcome::failed, nullptr, std::move(error)}; }

}  // namespace

LockAttempt lockExclusively(const std::filesystem::path& path) {
    if (auto created = realFileSystem().createDirectories(path.parent_path(), 0700); !created) {
        return failure("cannot create " + path.parent_path().string() + ": " + created.reason());
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Saved at once, since the allocation on the next line may change errno.
    const int openError = errno;
    auto lock = std::make_unique<FileLock>(fd);
    if (fd < 0) return failure(std::strerror(openError));
    int result;
    do result = ::flock(lock->fd(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Another open description holds the lock; this is an outcome with no error text, not a
        // failure.
        if (errno == EWOULDBLOCK) return {LockAttempt::Outcome::heldElsewhere, nullptr, {}};
        return failure(std::strerror(errno));
    }
    return {LockAttempt::Outcome::taken, std::move(lock), {}};
}

}  // namespace stillmoor::platform
