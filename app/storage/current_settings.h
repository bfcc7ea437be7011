#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "shared/settings.h"

namespace stillmoor::storage {

// The agent's settings document in memory, absent until the first load. Readers take a copy per
// use; writers replace it whole or change it under the lock, so every access sees a whole document.
// It also knows whether a save failed since the row was last written or read, so that the change
// it kept is saved again.
class CurrentSettings {
public:
    std::optional<shared::Settings> copy() const;
    // Whether a document is loaded.
    bool loaded() const;
    // A document that is not stored yet (one handed over by the settings page).
    void replace(shared::Settings settings);
    // The document just read from the settings row. Only a row read in the scrambled form counts
    // as stored: a plain one shows the passwords to every account, and the next save stores it
    // scrambled (plainRowHeld).
    void replaceWithStored(shared::Settings settings, bool scrambled);
    // Whether the document was read from a plain row that no save has stored since.
    bool plainRowHeld() const;
    // The row now holds `stored`, the copy a save took.
    void markStored(shared::Settings stored);
    // Whether the document is the one the row held when it was last written or read, with no
    // failed save since: then storing it again, or reading it back, changes nothing while the row
    // is unchanged (Databases::appRowDataVersion). A copy of each shares its lists, so this costs
    // what differs.
    bool isAsLastStored() const;
    // A save failed, for `reason`: the document holds a change the row lacks, until a document is
    // stored or read. True when that is news: the first failure since the row was written, or one
    // for another reason than the last.
    bool markSaveFailed(std::string_view reason);
    bool saveFailedSinceStored() const;

    // Runs `change` on the document under the lock; false, without calling it, while there is none.
    bool update(const std::function<void(shared::Settings&)>& change);
    // Runs `change` on the block named `name` (exact key) under the lock; false, without calling
    // it, while there is no document or no block of that name.
    bool updateBlock(const std::string& name, const std::function<void(shared::Block&)>& change);

    // Held by a save from taking its copy until the row is written, so saves run one after the
    // other and a later save always stores a copy at least as new as the earlier one.
    platform::Mutex& savingMutex() RETURN_CAPABILITY(savingMutex_) { return savingMutex_; }

private:
    mutable platform::Mutex mutex_;
    std::optional<shared::Settings> settings_ GUARDED_BY(mutex_);
    std::optional<shared::Settings> lastStored_ GUARDED_BY(mutex_);
    bool saveFailed_ GUARDED_BY(mutex_) = false;
    bool plainRow_ GUARDED_BY(mutex_) = false;
    std::string saveFailure_ GUARDED_BY(mutex_);
    platform::Mutex savingMutex_;
};

}  // namespace stillmoor::storage
