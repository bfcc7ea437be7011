/*
 * The reader thread waits in MessagesAhead for room, reads one frame, records its size and posts
 * it to the main queue. The main thread then handles the message and gives the room back, waking
 * the reader. `close` releases a waiting reader so it stops.
 */
#include "relay/input_reader.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "relay/service.h"

namespace stillmoor::relay {

bool MessagesAhead::waitForRoom() {
    platform::MutexLock lock(mutex_);
    // For example, the limit is 4 × (9,999,999 + 1,024) = 40,004,092, so reading goes on while
    // held_ is at most 30,003,069. That allows four of the longest messages at most.
    while (!closed_ && held_ + kLongestIncomingFrame + kMessageOverhead > kMostBytesAhead) {
        waiting_ = true;
        changed_.wait(mutex_);
    }
    waiting_ = false;
    return !closed_;
}

void MessagesAhead::hold(std::size_t length) {
    platform::MutexLock lock(mutex_);
    held_ += length + kMessageOverhead;
}

void MessagesAhead::giveBack(std::size_t length) {
    {
        platform::MutexLock lock(mutex_);
        // The amount given back is clamped to what is held, so held_ cannot wrap below zero.
        held_ -= std::min(held_, length + kMessageOverhead);
    }
    // The reader is woken after the lock is released.
    changed_.notifyAll();
}

void MessagesAhead::close() {
    {
        platform::MutexLock lock(mutex_);
        closed_ = true;
    }
    changed_.notifyAll();
}

bool MessagesAhead::readerWaits() const {
    platform::MutexLock lock(mutex_);
    return waiting_;
}

void readMessagesForever(ByteSource& input, platform::SerialQueue& main, Service& service, MessagesAhead& ahead) {
    while (ahead.waitForRoom()) {
        FrameRead read = readFrame(input);
        if (std::holds_alternative<EndOfInput>(read)) {
            // Queued behind the messages still waiting, which are handled first.
            main.async([&service] { service.shutdownHost(); });
            return;
        }
        auto* message = std::get_if<IncomingMessage>(&read);
        // Skipped frames take no room and queue nothing.
        if (!message) continue;
        const std::size_t length = message->text.size();
        ahead.hold(length);
        // `length` is captured apart from the text because the text is moved out before the room
        // is given back.
        main.async([&service, &ahead, length, text = std::move(message->text)]() mutable {
            // The text is freed before its room is given back.
            service.handleMessage(std::exchange(text, {}));
            ahead.giveBack(length);
        });
    }
}

}  // namespace stillmoor::relay
