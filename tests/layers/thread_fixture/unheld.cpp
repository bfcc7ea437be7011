/*
 * push takes mutex_ and releases it before calling pushLocked, which is marked REQUIRES(mutex_)
 * and stores the item in last_.
 */
#include "platform/mutex.h"

class Queue {
public:
    void push(int item) {
        stillmoor::platform::MutexLock lock(mutex_);
        lock.unlock();
        pushLocked(item);
    }

private:
    void pushLocked(int item) REQUIRES(mutex_) { last_ = item; }

    stillmoor::platform::Mutex mutex_;
    int last_ GUARDED_BY(mutex_) = 0;
};

int main() { Queue().push(1); }
