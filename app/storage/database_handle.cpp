#include "app/storage/database_handle.h"

#include <utility>

namespace stillmoor::storage {

DatabaseHandle::Connection DatabaseHandle::load() const {
    platform::MutexLock lock(mutex_);
    return connection_;
}

void DatabaseHandle::store(Connection connection) {
    Connection previous;
    {
        platform::MutexLock lock(mutex_);
        previous = std::exchange(connection_, std::move(connection));
        awaitsReplacement_ = false;
    }
    // Closed, when this was its last holder, outside the lock.
}

bool DatabaseHandle::replaceUnlessHeld(const std::function<bool(Connection&)>& replace) {
    platform::MutexLock lock(mutex_);
    // Under the lock nobody can take a copy: a connection held by this handle alone stays so.
    if (connection_.use_count() > 1) return false;
    if (replace(connection_)) awaitsReplacement_ = false;
    return true;
}

bool DatabaseHandle::awaitsReplacement() const {
    platform::MutexLock lock(mutex_);
    return awaitsReplacement_;
}

void DatabaseHandle::setAwaitsReplacement() {
    platform::MutexLock lock(mutex_);
    awaitsReplacement_ = true;
}

}  // namespace stillmoor::storage
