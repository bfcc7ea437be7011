/*
 * Admits a check onto a connection held under the stopper's mutex, refusing any Running made after
 * stop(); stop() interrupts that connection until the Running's destructor clears it and signals
 * ended_.
 */
#include "shared/check_stopper.h"

#include <utility>

namespace stillmoor::shared {

CheckStopper::Running::Running(CheckStopper& stopper, std::shared_ptr<Database> connection) : stopper_(stopper) {
    platform::MutexLock lock(stopper_.mutex_);
    if (stopper_.stopped_) return;
    stopper_.running_ = std::move(connection);
    admitted_ = true;
}

CheckStopper::Running::~Running() {
    if (!admitted_) return;
    platform::MutexLock lock(stopper_.mutex_);
    stopper_.running_.reset();
    stopper_.ended_.notifyAll();
}

void CheckStopper::stop() {
    platform::MutexLock lock(mutex_);
    stopped_ = true;
    // A notify from the destructor ends the wait early; on timeout the loop interrupts again,
    // rechecking running_ under the lock.
    while (running_) {
        running_->interrupt();
        (void)ended_.waitUntil(mutex_, std::chrono::steady_clock::now() + kInterruptAgain);
    }
}

bool CheckStopper::stopped() const {
    platform::MutexLock lock(mutex_);
    return stopped_;
}

}  // namespace stillmoor::shared
