/*
 * add increments count_ under mutex_; count() returns count_ directly, and main reads a new
 * Counter's 0.
 */
#include "platform/mutex.h"

class Counter {
public:
    void add() {
        stillmoor::platform::MutexLock lock(mutex_);
        ++count_;
    }
    int count() const { return count_; }

private:
    mutable stillmoor::platform::Mutex mutex_;
    int count_ GUARDED_BY(mutex_) = 0;
};

int main() { return Counter().count(); }
