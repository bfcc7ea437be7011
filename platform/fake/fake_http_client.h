/*
 * Stands in for the HTTP client. Each get records the URL and timeout and parks the completion in
 * a Pending record, which the returned Handle shares with the fake. The test later calls complete
 * with the request's index, and that runs the completion at most once, on the test's thread.
 * Destroying the handle marks the record done, so a request its owner dropped is never answered.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/mutex.h"

namespace stillmoor::platform {

// Records each request; nothing is answered until the test completes it, on the test's thread.
class FakeHttpClient final : public HttpClient {
public:
    struct Sent {
        std::string url;
        std::chrono::milliseconds timeout{0};
        bool operator==(const Sent&) const = default;
    };

    std::unique_ptr<Request> get(const std::string& url, std::chrono::milliseconds timeout,
                                 Completion completion) override {
        // The record is shared rather than owned by the handle, so the fake can still find it by
        // index after the owner destroys its handle.
        auto pending = std::make_shared<Pending>(std::move(completion));
        MutexLock lock(mutex_);
        sent_.push_back({url, timeout});
        pending_.push_back(pending);
        return std::make_unique<Handle>(pending);
    }

    std::vector<Sent> sent() const {
        MutexLock lock(mutex_);
        return sent_;
    }

    // Answers request `index` with `body` (nothing: no reply). False when it was answered already or
    // abandoned by its owner.
    bool complete(std::size_t index, std::optional<std::string> body) {
        // Indexes count every get in sending order, matching sent(), and entries are never
        // removed, so an index stays valid for the fake's whole life.
        std::shared_ptr<Pending> pending;
        {
            MutexLock lock(mutex_);
            if (index >= pending_.size()) return false;
            pending = pending_[index];
        }
        Completion completion;
        {
            // The done check and the move happen under the record's own lock, so this call and a
            // handle destructor on another thread cannot both go ahead.
            MutexLock lock(pending->mutex);
            if (pending->done) return false;
            pending->done = true;
            completion = std::move(pending->completion);
        }
        // Runs after both locks are released, so the completion may issue a new get or complete
        // another request without deadlocking.
        completion(std::move(body));
        return true;
    }

private:
    struct Pending {
        explicit Pending(Completion completion) : completion(std::move(completion)) {}
        Mutex mutex;
        bool done GUARDED_BY(mutex) = false;
        Completion completion GUARDED_BY(mutex);
    };
    class Handle final : public Request {
    public:
        explicit Handle(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}
        // Marks the record done instead of removing it, so a later complete on this index returns
        // false and the completion is never run.
        ~Handle() override {
            MutexLock lock(pending_->mutex);
            pending_->done = true;
        }

    private:
        std::shared_ptr<Pending> pending_;
    };

    mutable Mutex mutex_;
    std::vector<Sent> sent_ GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<Pending>> pending_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::platform
