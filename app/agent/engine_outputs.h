#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "shared/block_list_info.h"

namespace stillmoor::agent {

// The per-block records the agent publishes for the Safari extension, by block name.
using stillmoor::shared::BlockInfo;
using stillmoor::shared::BlockListInfo;

// An enforcement entry: the entry without its prefix, and the block it came from.
struct ListedEntry {
    std::string entry;
    std::string block;

    bool operator==(const ListedEntry&) const = default;
};

// Device-block levels.
enum DeviceBlockMode : int { kNoDeviceBlock = 0, kLockScreen = 1, kLogOut = 4, kShutDown = 5 };

// Everything one engine run decides. A run builds a fresh value and publishes it whole at its end,
// so readers on other queues always see one complete run.
struct EngineOutputs {
    BlockListInfo blockInfos;
    std::vector<ListedEntry> blockedApps;
    std::vector<ListedEntry> blockedFolders;
    std::vector<ListedEntry> blockedFiles;
    std::vector<ListedEntry> strictStatsApps;
    std::vector<ListedEntry> strictStatsFolders;
    std::vector<ListedEntry> strictStatsFiles;
    int deviceBlockMode = kNoDeviceBlock;
    std::vector<int> engineTriggerSeconds;
    bool webBlockActive = false;
    bool lockedWebBlockActive = false;
    bool lockedBlockActive = false;
    bool anyBlockEnabled = false;
    bool anyBlockLocked = false;
    bool blockingNow = false;
    bool blockedTimeWithBreaks = false;

    bool operator==(const EngineOutputs&) const = default;
};

// The last complete run's outputs, shared by every reader.
class PublishedOutputs {
public:
    PublishedOutputs() : current_(std::make_shared<const EngineOutputs>()) {}
    std::shared_ptr<const EngineOutputs> current() const {
        platform::MutexLock lock(currentMutex_);
        return current_;
    }
    void publish(std::shared_ptr<const EngineOutputs> outputs) {
        replaceCurrent(std::move(outputs));
        publications_.fetch_add(1);
    }
    // How many runs have published so far: a run that handed its work to a nested one checks that
    // the nested run did publish.
    std::uint64_t publications() const { return publications_.load(); }

    // The engine's side, called only from engine runs (which never overlap). A run fills an
    // outputs value that nobody else holds and publishes it. The snapshot before the current one is
    // handed out again once every reader has let go of it, so a run rewrites its lists in place
    // instead of allocating every entry anew. The records' website and exception lists are the
    // blocks' own, shared: neither snapshot holds a copy of them.
    std::shared_ptr<EngineOutputs> takeReusable() {
        auto spare = std::move(retired_);
        if (spare && spare.use_count() == 1) {
            // Pairs with the release of the last reader's reference.
            std::atomic_thread_fence(std::memory_order_acquire);
            return spare;
        }
        return std::make_shared<EngineOutputs>();
    }
    void publishReusable(std::shared_ptr<EngineOutputs> outputs) {
        replaceCurrent(outputs);
        publications_.fetch_add(1);
        retired_ = std::exchange(published_, std::move(outputs));
    }

private:
    // The snapshot it replaces is let go of outside the lock.
    void replaceCurrent(std::shared_ptr<const EngineOutputs> outputs) {
        platform::MutexLock lock(currentMutex_);
        current_.swap(outputs);
    }

    // A mutex, not std::atomic<std::shared_ptr>: the standard library's form unlocks after a load
    // with a relaxed store, which orders nothing for the next store and which ThreadSanitizer
    // reports as a race.
    mutable platform::Mutex currentMutex_;
    std::shared_ptr<const EngineOutputs> current_ GUARDED_BY(currentMutex_);
    std::atomic<std::uint64_t> publications_{0};
    std::shared_ptr<EngineOutputs> published_;  // the engine's last published snapshot
    std::shared_ptr<EngineOutputs> retired_;    // the one before, while not handed out again
};

}  // namespace stillmoor::agent
