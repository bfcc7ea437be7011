/*
 * Keeps the settings document together with the state of its last save. Each method takes mutex_,
 * so the document, the last stored copy and the failure flags change together. lastStored_ is set
 * only by markStored and by a scrambled replaceWithStored, and markSaveFailed clears it. So
 * isAsLastStored stays false from a failed save until the next store or read.
 */
#include "app/storage/current_settings.h"

namespace stillmoor::storage {

std::optional<shared::Settings> CurrentSettings::copy() const {
    platform::MutexLock lock(mutex_);
    return settings_;
}

bool CurrentSettings::loaded() const {
    platform::MutexLock lock(mutex_);
    return settings_.has_value();
}

void CurrentSettings::replace(shared::Settings settings) {
    platform::MutexLock lock(mutex_);
    settings_ = std::move(settings);
}

void CurrentSettings::replaceWithStored(shared::Settings settings, bool scrambled) {
    platform::MutexLock lock(mutex_);
    saveFailed_ = false;
    // A plain row leaves lastStored_ empty, so isAsLastStored is false and the next save writes
    // the row scrambled.
    plainRow_ = !scrambled;
    if (scrambled) {
        lastStored_ = settings;
    } else {
        lastStored_.reset();
    }
    settings_ = std::move(settings);
}

bool CurrentSettings::plainRowHeld() const {
    platform::MutexLock lock(mutex_);
    return plainRow_;
}

void CurrentSettings::markStored(shared::Settings stored) {
    platform::MutexLock lock(mutex_);
    saveFailed_ = false;
    plainRow_ = false;
    lastStored_ = std::move(stored);
}

bool CurrentSettings::isAsLastStored() const {
    platform::MutexLock lock(mutex_);
    return !saveFailed_ && settings_ && lastStored_ && *settings_ == *lastStored_;
}

bool CurrentSettings::markSaveFailed(std::string_view reason) {
    platform::MutexLock lock(mutex_);
    lastStored_.reset();
    // With reason "a" twice in a row the second call returns false; a later call with "b" returns
    // true.
    const bool news = !saveFailed_ || saveFailure_ != reason;
    saveFailed_ = true;
    saveFailure_ = reason;
    return news;
}

bool CurrentSettings::saveFailedSinceStored() const {
    platform::MutexLock lock(mutex_);
    return saveFailed_;
}

bool CurrentSettings::update(const std::function<void(shared::Settings&)>& change) {
    platform::MutexLock lock(mutex_);
    if (!settings_) return false;
    // The change is made in place under the lock, so copy() sees the whole document either before
    // or after it.
    change(*settings_);
    return true;
}

bool CurrentSettings::updateBlock(const std::string& name, const std::function<void(shared::Block&)>& change) {
    platform::MutexLock lock(mutex_);
    if (!settings_) return false;
    auto block = settings_->blocks.find(name);
    if (block == settings_->blocks.end()) return false;
    change(block->second);
    return true;
}

}  // namespace stillmoor::storage
