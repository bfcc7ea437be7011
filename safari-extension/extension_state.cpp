#include "safari-extension/extension_state.h"

#include <cmath>
#include <utility>

#include "platform/local_calendar.h"
#include "safari-extension/youtube_matcher.h"
#include "shared/block_list_info.h"
#include "shared/browsing_reports.h"
#include "shared/shared_defaults_keys.h"
#include "shared/text_switches.h"

namespace stillmoor::appex {
namespace {

using Value = platform::UserDefaults::Value;
namespace keys = shared::shared_defaults;

constexpr double kRefreshIntervalSeconds = 5.0;
constexpr double kSecondsPerStatsReport = 2.0;
// The agent only ever empties the count keys, so a hand-over needs at most three writes; the bound
// only guards against another writer that keeps adding.
constexpr int kMaxHandOverRounds = 8;

bool anyBeginsWith(const std::vector<std::string>& entries, std::string_view prefix) {
    for (const auto& entry : entries) {
        if (entry.starts_with(prefix)) return true;
    }
    return false;
}

bool holdsCounts(const std::optional<Value>& value) { return value && value->is_object() && !value->empty(); }

// Both dictionaries of counts in one: seconds added, visit times appended after the earlier ones.
// Entries of another shape than the extension writes are dropped, as the agent's import passes
// over them.
Value mergedCounts(const Value& earlier, const Value& later) {
    Value result = Value::object();
    for (const Value* counts : {&earlier, &later}) {
        if (!counts->is_object()) continue;
        for (const auto& [key, value] : counts->items()) {
            Value& slot = result[key];
            if (value.is_number()) {
                slot = (slot.is_number() ? slot.get<double>() : 0.0) + value.get<double>();
            } else if (value.is_array()) {
                if (!slot.is_array()) slot = Value::array();
                for (const auto& time : value) {
                    if (time.is_number()) slot.push_back(time);
                }
            }
            if (slot.is_null()) result.erase(key);
        }
    }
    return result;
}

// Printable ASCII other than quote and backslash: the suite stores the text as it stands.
bool storedAsItStands(std::string_view text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

// What a key's count takes, as PendingCounts::bytes reckons it: its text as the suite stores it,
// escaped or replaced as the suite's writer does.
std::size_t countBytes(const std::string& key) {
    if (storedAsItStands(key)) return shared::domainCountBytes(key);
    const std::string stored = Value(key).dump(-1, ' ', false, Value::error_handler_t::replace);
    return shared::domainCountBytes(std::string_view(stored).substr(1, stored.size() - 2));
}

std::size_t reckonedBytes(const PendingCounts& counts) {
    std::size_t bytes = 0;
    for (const Value* dictionary : {&counts.blocked, &counts.stats, &counts.statsStrict}) {
        for (const auto& [key, value] : dictionary->items()) {
            bytes += countBytes(key);
            if (value.is_array()) bytes += value.size() * shared::kBlockedVisitBytes;
        }
    }
    return bytes;
}

// Puts `counts` under `key` without displacing counts the agent has not imported yet: what a write
// displaces is taken back out with whatever is there by then, merged, and written again. Every
// count is at all times either in the suite or held here, so none is lost or handed over twice.
// Returns the counts still held when a write failed.
std::optional<Value> handOver(platform::UserDefaults& defaults, std::string_view key, Value counts) {
    for (int round = 0; round < kMaxHandOverRounds; ++round) {
        auto put = defaults.exchange(key, counts);
        if (!put.written) return counts;
        if (!holdsCounts(put.previous)) return std::nullopt;
        auto taken = defaults.exchange(key, Value::object());
        if (!taken.written) return std::move(put.previous);
        counts = mergedCounts(*put.previous, taken.previous.value_or(Value::object()));
        if (counts.empty()) return std::nullopt;
    }
    return counts;
}

}  // namespace

ExtensionState::ExtensionState(ExtensionEnvironment environment) : environment_(environment) {}

void ExtensionState::refreshFromSharedDefaults(HandlerRecord& handler) {
    platform::MutexLock suiteLock(suiteMutex_);
    platform::UserDefaults* defaults = environment_.sharedDefaults;
    if (defaults) readBlockListInfo(*defaults);

    const int minute = platform::local_calendar::components(environment_.clock.now()).minute;
    if (minute != handler.lastMinuteChecked) {
        handler.lastMinuteChecked = minute;
        flushLocked();
    }

    CachedSettings settings;
    if (defaults) {
        auto text = [&](std::string_view key) { return defaults->string(key).value_or("false"); };
        settings.statsEnabled = text(keys::kStatsEnabledKey);
        settings.statsEnabledIncognito = text(keys::kStatsEnabledIncognitoKey);
        settings.statsEnabledStrict = text(keys::kStatsEnabledStrictKey);
        settings.blockEmbedded = text(keys::kBlockEmbeddedKey);
        settings.blockCharity = text(keys::kBlockCharityKey);
        settings.blockInactive = text(keys::kBlockInactiveKey);
        settings.paused = text(keys::kPausedKey);
    }
    platform::MutexLock lock(mutex_);
    cachedSettings_ = std::move(settings);
}

void ExtensionState::readBlockListInfo(platform::UserDefaults& defaults) {
    // A missing text leaves the last good block list in force.
    auto text = defaults.string(keys::kBlockListInfoKey);
    if (!text || text == lastBlockListText_) return;
    lastBlockListText_ = text;

    auto blocks = shared::decodeBlockListInfo(*text);
    if (!blocks) {
        platform::MutexLock lock(mutex_);
        sharedBlockInfos_ = std::make_shared<const PublishedRules>();
        return;
    }
    bool restrict = false;
    bool consent = false;
    for (const auto& [name, info] : *blocks) {
        if (anyBeginsWith(info.blockList, kYouTubeLabelPrefix)) {
            restrict = true;
            if (anyBeginsWith(info.exceptionList, kYouTubeLabelPrefix)) consent = true;
        }
        if (anyBeginsWith(info.allowanceList, kYouTubeLabelPrefix)) restrict = true;
    }
    auto rules = std::make_shared<const PublishedRules>(compileRules(*blocks));
    platform::MutexLock lock(mutex_);
    sharedBlockInfos_ = std::move(rules);
    restrictYouTubeControls_ = restrict;
    if (consent) allowYouTubeConsent_ = true;
}

void ExtensionState::flushPendingStatistics() {
    platform::MutexLock suiteLock(suiteMutex_);
    flushLocked();
}

void ExtensionState::flushLocked() {
    PendingCounts counts;
    {
        platform::MutexLock lock(mutex_);
        std::swap(counts, pending_);
        handingOver_ = counts.bytes;
    }
    PendingCounts kept;
    // Without the suite the counts have nowhere to go.
    if (platform::UserDefaults* defaults = environment_.sharedDefaults) {
        auto handOverKey = [&](std::string_view key, Value& pending, Value& keep) {
            if (pending.empty()) return;
            if (auto left = handOver(*defaults, key, std::move(pending))) keep = std::move(*left);
        };
        handOverKey(keys::kSafariBlockedKey, counts.blocked, kept.blocked);
        handOverKey(keys::kSafariStatsKey, counts.stats, kept.stats);
        handOverKey(keys::kSafariStatsStrictKey, counts.statsStrict, kept.statsStrict);
    }
    platform::MutexLock lock(mutex_);
    handingOver_ = 0;
    if (kept.empty()) return;
    // What the suite refused goes again with the next hand-over, before anything counted since.
    pending_.blocked = mergedCounts(kept.blocked, pending_.blocked);
    pending_.stats = mergedCounts(kept.stats, pending_.stats);
    pending_.statsStrict = mergedCounts(kept.statsStrict, pending_.statsStrict);
    pending_.bytes = reckonedBytes(pending_);
}

void ExtensionState::startRefreshTimer(std::function<void()> refresh) {
    platform::MutexLock lock(mutex_);
    if (refreshTimerStarted_) return;
    refreshTimerStarted_ = true;
    auto queue = environment_.dispatch.makeSerialQueue("com.stillmoorhq.blocker-safari-ext-refresh-queue");
    refreshTimer_ = environment_.dispatch.makeTimer(std::move(queue), kRefreshIntervalSeconds, std::move(refresh));
    refreshTimer_->resume();
}

RuleContext ExtensionState::ruleContext() const {
    platform::MutexLock lock(mutex_);
    return {sharedBlockInfos_, shared::isExactlyTrue(cachedSettings_.paused), allowYouTubeConsent_};
}

bool ExtensionState::takeRoom(const Value& counts, const std::string& key, std::size_t more) {
    // Only what is new takes room: a key counted already still counts.
    if (!counts.contains(key)) more += countBytes(key);
    if (!shared::fitsUnwrittenBrowsing(pending_.bytes + handingOver_, more)) return false;
    pending_.bytes += more;
    return true;
}

void ExtensionState::recordBlockedVisit(const std::string& normalizedUrl) {
    if (!takeRoom(pending_.blocked, normalizedUrl, shared::kBlockedVisitBytes)) return;
    const double time = std::round(environment_.clock.now().secondsSince1970());
    Value& times = pending_.blocked[normalizedUrl];
    if (!times.is_array()) times = Value::array();
    times.push_back(time);
}

Verdict ExtensionState::matchUrl(std::string_view url, bool recordFlag) {
    auto check = appex::matchUrl(ruleContext(), url);
    if (recordFlag && check.verdict.blocks()) {
        platform::MutexLock lock(mutex_);
        recordBlockedVisit(check.normalizedUrl);
    }
    return std::move(check.verdict);
}

Verdict ExtensionState::matchAdultContent(std::string_view url, bool recordFlag) {
    auto check = appex::matchAdultContent(ruleContext(), url);
    if (recordFlag && check.verdict.blocks()) {
        platform::MutexLock lock(mutex_);
        recordBlockedVisit(check.normalizedUrl);
    }
    return std::move(check.verdict);
}

Verdict ExtensionState::matchYouTube(std::string_view first, std::string_view second, bool recordFlag) {
    auto check = appex::matchYouTube(ruleContext(), first, second);
    platform::MutexLock lock(mutex_);
    if (check.watchEntry) youTubeWatchMap_.store(check.watchEntry->pageUrl, std::move(check.watchEntry->decidingUrl));
    if (recordFlag && check.verdict.blocks()) recordBlockedVisit(check.decidingUrl);
    return std::move(check.verdict);
}

void ExtensionState::countStats(std::string_view pageKey, StatsKind kind) {
    platform::MutexLock lock(mutex_);
    std::string key(pageKey);
    if (beginsWithSitePath(key, "/watch")) {
        if (auto decidingUrl = youTubeWatchMap_.find(key)) key = std::move(*decidingUrl);
    }
    Value& counts = kind == StatsKind::usage ? pending_.stats : pending_.statsStrict;
    if (!takeRoom(counts, key, 0)) return;
    Value& seconds = counts[key];
    seconds = (seconds.is_number() ? seconds.get<double>() : 0.0) + kSecondsPerStatsReport;
}

CachedSettings ExtensionState::cachedSettings() const {
    platform::MutexLock lock(mutex_);
    return cachedSettings_;
}

std::string ExtensionState::restrictYouTubeControls() const {
    platform::MutexLock lock(mutex_);
    return restrictYouTubeControls_ ? "true" : "false";
}

bool ExtensionState::allowYouTubeConsent() const {
    platform::MutexLock lock(mutex_);
    return allowYouTubeConsent_;
}

PendingCounts ExtensionState::pendingCounts() const {
    platform::MutexLock lock(mutex_);
    return pending_;
}

std::shared_ptr<const PublishedRules> ExtensionState::publishedRules() const {
    platform::MutexLock lock(mutex_);
    return sharedBlockInfos_;
}

}  // namespace stillmoor::appex
