#include <deque>

#include "platform/mutex.h"

// Every way the tree holds a lock: a scoped lock let go of for a while, a condition waited on,
// a function that requires the lock, and a recursive mutex taken again by a nested call.
class Queue {
public:
    void push(int item) {
        stillmoor::platform::MutexLock lock(mutex_);
        pushLocked(item);
        lock.unlock();
        ready_.notifyOne();
    }

    int pop() {
        stillmoor::platform::MutexLock lock(mutex_);
        while (items_.empty()) ready_.wait(mutex_);
        int item = items_.front();
        items_.pop_front();
        return item;
    }

private:
    void pushLocked(int item) REQUIRES(mutex_) { items_.push_back(item); }

    stillmoor::platform::Mutex mutex_;
    stillmoor::platform::ConditionVariable ready_;
    std::deque<int> items_ GUARDED_BY(mutex_);
};

struct State {
    stillmoor::platform::RecursiveMutex blockMutex;
    int runs GUARDED_BY(blockMutex) = 0;
};

void run(State& state) {
    stillmoor::platform::MutexLock lock(state.blockMutex);
    ++state.runs;
}

void operation(State& state) {
    stillmoor::platform::MutexLock lock(state.blockMutex);
    run(state);
}

int main() {
    Queue queue;
    queue.push(1);
    State state;
    operation(state);
    return queue.pop();
}
