#pragma once

#include <cstddef>

#include "platform/dispatch.h"
#include "platform/mutex.h"
#include "relay/framing.h"

namespace stillmoor::relay {

class Service;

// What a message read ahead of its handling is counted beyond its text: its place on the queue.
inline constexpr std::size_t kMessageOverhead = 1024;
// What the messages read ahead of their handling may take at most: four of the longest.
inline constexpr std::size_t kMostBytesAhead = 4 * (std::size_t{kLongestIncomingFrame} + kMessageOverhead);

// The messages read and not yet handled. The reader reads a message only while one of the longest
// would fit beside those held, and the main thread gives its room back once it is handled: while
// the main thread is held up (in a write to a browser that reads nothing), the rest of the input
// waits in the browser's pipe, not in the relay's memory. Any thread may use it.
class MessagesAhead {
public:
    MessagesAhead() = default;
    MessagesAhead(const MessagesAhead&) = delete;
    MessagesAhead& operator=(const MessagesAhead&) = delete;

    // Waits until a message of the longest kind would fit; false once closed.
    bool waitForRoom() EXCLUDES(mutex_);
    // A message of `length` bytes was read and handed on.
    void hold(std::size_t length) EXCLUDES(mutex_);
    // A message held was handled.
    void giveBack(std::size_t length) EXCLUDES(mutex_);
    // No room is given any more: a reader waiting for it goes on, and stops.
    void close() EXCLUDES(mutex_);
    // Whether a reader waits for room now.
    bool readerWaits() const EXCLUDES(mutex_);

private:
    mutable platform::Mutex mutex_;
    platform::ConditionVariable changed_;
    std::size_t held_ GUARDED_BY(mutex_) = 0;
    bool closed_ GUARDED_BY(mutex_) = false;
    bool waiting_ GUARDED_BY(mutex_) = false;
};

// Reads the extension's messages and hands each to the service on `main`, while `ahead` has room
// for them; the end of the input is handed on as the shutdown. Returns then, or once `ahead` is
// closed. `service` and `ahead` must outlive the work queued on `main`.
void readMessagesForever(ByteSource& input, platform::SerialQueue& main, Service& service, MessagesAhead& ahead);

}  // namespace stillmoor::relay
