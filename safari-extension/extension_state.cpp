#include "safari-extension/extension_state.h"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <span>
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
// The keys a hand-over writes, in the order of the dictionaries it adds to them.
constexpr std::string_view kCountKeys[] = {keys::kSafariBlockedKey, keys::kSafariStatsKey, keys::kSafariStatsStrictKey};

bool anyBeginsWith(const std::vector<std::string>& entries, std::string_view prefix) {
    for (const auto& entry : entries) {
        if (entry.starts_with(prefix)) return true;
    }
    return false;
}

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

// What counts take, as PendingCounts::bytes reckons them.
std::size_t reckonedBytes(std::initializer_list<const Value*> dictionaries) {
    std::size_t bytes = 0;
    for (const Value* dictionary : dictionaries) {
        for (const auto& [key, value] : dictionary->items()) {
            bytes += countBytes(key);
            if (value.is_array()) bytes += value.size() * shared::kBlockedVisitBytes;
        }
    }
    return bytes;
}

std::size_t reckonedBytes(const PendingCounts& counts) {
    return reckonedBytes({&counts.blocked, &counts.stats, &counts.statsStrict});
}

// The entries of a dictionary the suite holds that are of the shape the extension writes there:
// visit times for blocked addresses, seconds for page keys. The agent's import passes over others.
Value ofOurShape(std::optional<Value> held, bool visits) {
    if (!held || !held->is_object()) return Value::object();
    for (auto it = held->begin(); it != held->end();) {
        if (visits && it->is_array()) {
            std::erase_if(it->get_ref<Value::array_t&>(), [](const Value& time) { return !time.is_number(); });
        }
        if (visits ? it->is_array() : it->is_number())
            ++it;
        else
            it = held->erase(it);
    }
    return std::move(*held);
}

// Adds `counts` to the dictionaries the suite holds under kCountKeys, as far as all of them fit in
// the room counts not yet stored may take. True when something was dropped.
bool addWithinRoom(std::span<std::optional<Value>> held, const PendingCounts& counts) {
    const Value* const adding[] = {&counts.blocked, &counts.stats, &counts.statsStrict};
    static_assert(std::size(adding) == std::size(kCountKeys));
    Value dictionaries[std::size(kCountKeys)];
    bool present[std::size(kCountKeys)];
    for (std::size_t i = 0; i < std::size(kCountKeys); ++i) {
        present[i] = held[i].has_value();
        dictionaries[i] = ofOurShape(std::move(held[i]), adding[i] == &counts.blocked);
    }
    std::size_t bytes = reckonedBytes({&dictionaries[0], &dictionaries[1], &dictionaries[2]});
    bool dropped = false;
    // Takes the room `more` needs, or tells that it was dropped.
    auto fits = [&](std::size_t more) {
        if (shared::fitsUnwrittenBrowsing(bytes, more)) {
            bytes += more;
            return true;
        }
        dropped = true;
        return false;
    };
    for (std::size_t i = 0; i < std::size(kCountKeys); ++i) {
        Value& into = dictionaries[i];
        for (const auto& [key, value] : adding[i]->items()) {
            const bool known = into.contains(key);
            if (value.is_number()) {
                // Seconds on a key there already take no more room.
                if (known || fits(countBytes(key))) into[key] = into.value(key, 0.0) + value.get<double>();
                continue;
            }
            // Visits in the order they were made, up to the first that does not fit.
            std::size_t keyBytes = known ? 0 : countBytes(key);
            for (const auto& time : value) {
                if (!fits(keyBytes + shared::kBlockedVisitBytes)) break;
                keyBytes = 0;
                Value& times = into[key];
                if (!times.is_array()) times = Value::array();
                times.push_back(time);
            }
        }
    }
    for (std::size_t i = 0; i < std::size(kCountKeys); ++i) {
        // A key neither held nor added stays absent.
        if (present[i] || !dictionaries[i].empty())
            held[i] = std::move(dictionaries[i]);
        else
            held[i].reset();
    }
    return dropped;
}

}  // namespace

ExtensionState::ExtensionState(ExtensionEnvironment environment) : environment_(environment) {}

void ExtensionState::refreshFromSharedDefaults(HandlerRecord& handler) {
    platform::MutexLock suiteLock(suiteMutex_);
    // One reading of the suite for all of them: it may hold megabytes of counts.
    static constexpr std::string_view kReadKeys[] = {
        keys::kBlockListInfoKey, keys::kStatsEnabledKey, keys::kStatsEnabledIncognitoKey, keys::kStatsEnabledStrictKey,
        keys::kBlockEmbeddedKey, keys::kBlockCharityKey, keys::kBlockInactiveKey,         keys::kPausedKey,
    };
    platform::UserDefaults* defaults = environment_.sharedDefaults;
    const auto values =
        defaults ? defaults->values(kReadKeys) : std::vector<std::optional<Value>>(std::size(kReadKeys));
    readBlockListInfo(values[0]);

    const int minute = platform::local_calendar::components(environment_.clock.now()).minute;
    if (minute != handler.lastMinuteChecked) {
        handler.lastMinuteChecked = minute;
        flushLocked();
    }

    // The agent's text, "false" when it wrote none.
    auto text = [&](std::size_t i) {
        return values[i] && values[i]->is_string() ? values[i]->get<std::string>() : "false";
    };
    CachedSettings settings{
        .statsEnabled = text(1),
        .statsEnabledIncognito = text(2),
        .statsEnabledStrict = text(3),
        .blockEmbedded = text(4),
        .blockCharity = text(5),
        .blockInactive = text(6),
        .paused = text(7),
    };
    platform::MutexLock lock(mutex_);
    cachedSettings_ = std::move(settings);
}

void ExtensionState::readBlockListInfo(const std::optional<Value>& value) {
    // A missing text leaves the last good block list in force.
    if (!value || !value->is_string()) return;
    const auto& text = value->get_ref<const std::string&>();
    if (text == lastBlockListText_) return;
    lastBlockListText_ = text;

    auto blocks = shared::decodeBlockListInfo(text);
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
    // Without the suite the counts have nowhere to go.
    bool handedOver = true;
    platform::UserDefaults* defaults = environment_.sharedDefaults;
    if (defaults && !counts.empty()) {
        bool dropped = false;
        handedOver = static_cast<bool>(defaults->updateKeys(kCountKeys, [&](std::span<std::optional<Value>> held) {
            dropped = addWithinRoom(held, counts);
            return true;
        }));
        if (handedOver) {
            if (dropped && !lastHandOverDropped_) environment_.log << kHandOverFullLine << std::endl;
            lastHandOverDropped_ = dropped;
        }
    }
    platform::MutexLock lock(mutex_);
    handingOver_ = 0;
    if (handedOver) return;
    // What the suite refused goes again with the next hand-over, before anything counted since.
    pending_.blocked = mergedCounts(counts.blocked, pending_.blocked);
    pending_.stats = mergedCounts(counts.stats, pending_.stats);
    pending_.statsStrict = mergedCounts(counts.statsStrict, pending_.statsStrict);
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
