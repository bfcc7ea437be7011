#pragma once

#include <functional>
#include <memory>
#include <string>

namespace stillmoor::platform {

// Runs work items one at a time, in the order they were queued.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(std::function<void()> work) = 0;
    // Runs `work` on the queue and waits for it. Called from the queue itself, it runs `work` at
    // once instead of waiting for itself.
    virtual void sync(std::function<void()> work) = 0;
    virtual const std::string& label() const = 0;
};

// A repeating timer whose handler runs on a serial queue, with no leeway. Created suspended.
// Destroying it stops it and waits for a handler that is running (unless destroyed from that
// handler); no handler runs afterwards.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Starts from now: the first tick comes at once, then one every interval. Ticks missed while
    // a handler was still running are merged into one. Resuming a running timer changes nothing.
    virtual void resume() = 0;
    // No further ticks; a handler already running finishes.
    virtual void suspend() = 0;
    virtual bool isRunning() const = 0;
};

class Dispatch {
public:
    virtual ~Dispatch() = default;
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) = 0;
    // `queue` is one this dispatch made: its thread keeps the timer's schedule.
    virtual std::unique_ptr<TimerSource> makeTimer(std::shared_ptr<SerialQueue> queue, double intervalSeconds,
                                                   std::function<void()> handler) = 0;
    // The queue served by the main thread's run loop.
    virtual SerialQueue& mainQueue() = 0;
    // Queues `work` on the main queue once `seconds` have passed. Work still waiting when the
    // dispatch ends never runs.
    virtual void asyncOnMainAfter(double seconds, std::function<void()> work) = 0;
    // Serves the main queue on the calling thread until stopMainLoop is called (from any thread).
    virtual void runMainLoop() = 0;
    // Serves the main queue for at most `seconds`, returning early after stopMainLoop.
    virtual void runMainLoopFor(double seconds) = 0;
    // A stop asked for while no loop runs ends the next one at once, so it is never lost.
    virtual void stopMainLoop() = 0;
};

std::unique_ptr<Dispatch> makeRealDispatch();

// Whether the caller runs on the main queue: on the thread that serves a main loop now or, while
// no thread serves one, on the process's first thread, which sets the program up before its loop
// runs and takes it down after.
bool isOnMainQueue();

// Ends the program, naming the caller, when code that belongs to the main queue runs anywhere
// else. Checked only in builds with assertions.
#ifdef NDEBUG
inline void assertOnMainQueue() {}
#else
void assertOnMainQueue(const char* file = __builtin_FILE(), int line = __builtin_LINE());
#endif

// Held by a dispatch while the calling thread serves the main queue.
class MainQueueTurn {
public:
    MainQueueTurn();
    ~MainQueueTurn();
    MainQueueTurn(const MainQueueTurn&) = delete;
    MainQueueTurn& operator=(const MainQueueTurn&) = delete;
};

}  // namespace stillmoor::platform
