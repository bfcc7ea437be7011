#include "app/storage/current_settings.h"

namespace stillmoor::storage {

std::optional<Settings> CurrentSettings::copy() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void CurrentSettings::replace(Settings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

void CurrentSettings::replaceWithStored(Settings settings) {
    std::lock_guard lock(mutex_);
    stored_ = settings;
    settings_ = std::move(settings);
}

void CurrentSettings::markStored(Settings stored) {
    std::lock_guard lock(mutex_);
    stored_ = std::move(stored);
}

bool CurrentSettings::isStored() const {
    std::lock_guard lock(mutex_);
    return settings_ == stored_;
}

bool CurrentSettings::update(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(mutex_);
    if (!settings_) return false;
    change(*settings_);
    return true;
}

bool CurrentSettings::updateBlock(const std::string& name, const std::function<void(Block&)>& change) {
    std::lock_guard lock(mutex_);
    if (!settings_) return false;
    auto block = settings_->blocks.find(name);
    if (block == settings_->blocks.end()) return false;
    change(block->second);
    return true;
}

std::unique_lock<std::mutex> CurrentSettings::lockForSaving() { return std::unique_lock(savingMutex_); }

}  // namespace stillmoor::storage
