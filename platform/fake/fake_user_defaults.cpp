/*
 * Backs the fake user defaults with a shared store: every FakeUserDefaults made on one store reads
 * and writes the same values, write log and observer list. A write reads the current values of its
 * keys, lets the change function edit them, checks the scripted failures, then applies and logs
 * the result, all under the store's lock. Observers of the written keys are called after that,
 * outside the lock. Each observation holds an entry with its own recursive call lock. The
 * observation's destructor takes that lock to switch the entry off, so no call reaches an observer
 * after its observation is destroyed.
 */
#include "platform/fake/fake_user_defaults.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/mutex.h"

namespace stillmoor::platform {

// Shared between the store's list and the observation, so a write that has already collected the
// entry can still check active after the observation removed it.
struct FakeObserverEntry {
    std::string key;
    UserDefaults::Observer observer;
    RecursiveMutex callMutex;  // an observer may write its own key: the nested call runs at once
    // Cleared only by the observation's destructor, and checked before each call, always under
    // callMutex.
    bool active GUARDED_BY(callMutex) = true;
};

class FakeUserDefaultsStore {
public:
    using Value = UserDefaults::Value;

    std::optional<Value> value(const std::string& key) const {
        MutexLock lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

    std::vector<std::optional<Value>> values(std::span<const std::string_view> keys) const {
        MutexLock lock(mutex_);
        std::vector<std::optional<Value>> found(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // A key not in the suite leaves its slot empty, so the result always has one slot per
            // key, in the order of the keys.
            if (auto it = values_.find(keys[i]); it != values_.end()) found[i] = it->second;
        }
        return found;
    }

    // Writes what `change` makes of the keys' values. A mark names the count of writes of the whole
    // suite, so that any write, of any key, by any object, tells itself.
    Done write(std::span<const std::string_view> keys, UserDefaults::HeldMark* mark,
               const UserDefaults::MarkedKeysChange& change) {
        std::vector<std::pair<std::shared_ptr<FakeObserverEntry>, std::optional<Value>>> due;
        {
            MutexLock lock(mutex_);
            const auto* log = &writes_;  // for the lambda, which runs under the lock all the same
            // The mark tells whether the caller's last write is still the suite's latest. After a
            // write the mark holds the log size plus one, so it matches only while no other write
            // of any key has happened. Example: with three writes logged, the caller's write makes
            // four and sets its mark to 5; a later write by anyone makes five, and 5 no longer
            // equals 6.
            const bool asMarked = mark && *mark == log->size() + 1;
            auto marked = [&](Done done) {
                // Every early return passes through here: a result that tests true leaves the mark
                // naming the log as it stands, since nothing was written, and any other result
                // clears it to 0.
                if (mark) *mark = done ? log->size() + 1 : 0;
                return done;
            };
            std::vector<std::optional<Value>> values(keys.size());
            std::vector<bool> held(keys.size());
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (auto it = values_.find(keys[i]); it != values_.end()) values[i] = it->second;
                // held remembers which keys existed before the change, so a key the change empties
                // counts as written and becomes a removal.
                held[i] = values[i].has_value();
            }
            // A change that declines returns before any failure is checked or anything is logged.
            if (!change(values, asMarked)) return marked({});
            std::vector<std::size_t> written;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // Example: key a is held and key b is absent; if the change clears a and leaves b
                // empty, only a is written, as a removal.
                if (values[i] || held[i]) written.push_back(i);
            }
            if (written.empty()) return marked({});
            // Every failure check comes before the first value is applied, so a failing write
            // changes and logs nothing, not even for its other keys.
            for (std::size_t i : written) {
                if (auto failing = failingKeys_.find(keys[i]); failing != failingKeys_.end())
                    return marked(failed(failing->second));
            }
            if (writesFail_) return marked(failed(*writesFail_));
            for (std::size_t i : written) {
                const std::string key(keys[i]);
                if (values[i])
                    values_[key] = *values[i];
                else
                    values_.erase(key);
                // One log entry per written key, so a write of two keys adds two entries and moves
                // the mark by two.
                writes_.push_back({key, values[i]});
                // Entries are collected under the lock but called after it is released, so an
                // observer may read or write the suite without blocking on the store's mutex.
                for (const auto& entry : entries_)
                    if (entry->key == key) due.emplace_back(entry, values[i]);
            }
            // The same formula as in marked: this writer's mark matches until any other write
            // lands.
            if (mark) *mark = writes_.size() + 1;
        }
        for (const auto& [entry, value] : due) {
            // Holding the entry's lock makes the observation's destructor wait until this call
            // finishes; an entry whose observation ended before this point finds active false and
            // is skipped.
            MutexLock call(entry->callMutex);
            if (entry->active) entry->observer(value);
        }
        return {};
    }

    void add(const std::shared_ptr<FakeObserverEntry>& entry) {
        MutexLock lock(mutex_);
        entries_.push_back(entry);
    }

    void removeEntry(const std::shared_ptr<FakeObserverEntry>& entry) {
        MutexLock lock(mutex_);
        // Removes by pointer, so only this observation's entry goes, even when several observe the
        // same key.
        std::erase(entries_, entry);
    }

    std::vector<FakeUserDefaults::Write> writes() const {
        MutexLock lock(mutex_);
        return writes_;
    }

    void setWritesFail(bool fail, std::string reason) {
        MutexLock lock(mutex_);
        // The reason is kept only while fail is set; clearing the flag drops it.
        writesFail_ = fail ? std::optional<std::string>(std::move(reason)) : std::nullopt;
    }

    void setWritesOfKeyFail(const std::string& key, bool fail, std::string reason) {
        MutexLock lock(mutex_);
        if (fail) {
            failingKeys_.insert_or_assign(key, std::move(reason));
        } else {
            failingKeys_.erase(key);
        }
    }

private:
    mutable Mutex mutex_;
    std::map<std::string, Value, std::less<>> values_ GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<FakeObserverEntry>> entries_ GUARDED_BY(mutex_);
    std::vector<FakeUserDefaults::Write> writes_ GUARDED_BY(mutex_);
    std::optional<std::string> writesFail_ GUARDED_BY(mutex_);  // the reason, while set
    std::map<std::string, std::string, std::less<>> failingKeys_ GUARDED_BY(mutex_);
};

namespace {

class FakeObservation final : public UserDefaults::Observation {
public:
    FakeObservation(std::shared_ptr<FakeUserDefaultsStore> store, std::shared_ptr<FakeObserverEntry> entry)
        : store_(std::move(store)), entry_(std::move(entry)) {}
    ~FakeObservation() override {
        // Removed from the list first, so no new write collects the entry; the lock then waits out
        // a call already running, and clearing active stops calls that were collected before the
        // removal.
        store_->removeEntry(entry_);
        MutexLock call(entry_->callMutex);  // waits for a call on another thread
        entry_->active = false;
    }

private:
    std::shared_ptr<FakeUserDefaultsStore> store_;
    std::shared_ptr<FakeObserverEntry> entry_;
};

}  // namespace

FakeUserDefaults::FakeUserDefaults() : store_(std::make_shared<FakeUserDefaultsStore>()) {}

// Objects made on one store share its values, write log, observers and failure settings.
FakeUserDefaults::FakeUserDefaults(std::shared_ptr<FakeUserDefaultsStore> store) : store_(std::move(store)) {}

std::optional<UserDefaults::Value> FakeUserDefaults::value(std::string_view key) const {
    return store_->value(std::string(key));
}

Done FakeUserDefaults::writeKeys(std::span<const std::string_view> keys, HeldMark* mark,
                                 const MarkedKeysChange& change) {
    return store_->write(keys, mark, change);
}

std::vector<std::optional<UserDefaults::Value>> FakeUserDefaults::values(std::span<const std::string_view> keys) const {
    return store_->values(keys);
}

std::vector<FakeUserDefaults::Write> FakeUserDefaults::writes() const { return store_->writes(); }

void FakeUserDefaults::setWritesFail(bool fail, std::string reason) { store_->setWritesFail(fail, std::move(reason)); }

void FakeUserDefaults::setWritesOfKeyFail(std::string_view key, bool fail, std::string reason) {
    store_->setWritesOfKeyFail(std::string(key), fail, std::move(reason));
}

std::unique_ptr<UserDefaults::Observation> FakeUserDefaults::startObserving(std::string_view key, Observer observer,
                                                                            InitialValue initial) {
    auto entry = std::make_shared<FakeObserverEntry>();
    entry->key = std::string(key);
    entry->observer = std::move(observer);
    // Added before the initial value is read, so a write that lands between the two still reaches
    // the observer, which may then see the same value twice.
    store_->add(entry);
    auto observation = std::make_unique<FakeObservation>(store_, entry);
    if (initial == InitialValue::reported) {
        auto current = store_->value(entry->key);
        // The initial call takes the same lock as the calls made by writes, so it cannot overlap
        // with one running on another thread.
        MutexLock call(entry->callMutex);
        entry->observer(current);
    }
    return observation;
}

}  // namespace stillmoor::platform
