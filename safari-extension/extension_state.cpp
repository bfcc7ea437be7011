/*
 * Holds the extension's state shared across callers: a refresh reads the shared defaults suite,
 * caches the agent's setting texts and compiles the published block list into a rules snapshot.
 * URL matching runs against that snapshot, and blocked visits and stats reports are counted into
 * pending dictionaries. Those counts are handed to the suite when the minute changes or on
 * request. suiteMutex_ serialises suite reads and writes and is taken before mutex_, which guards
 * the in-memory state. A budget of unwritten bytes, including those being handed over, caps what
 * is counted.
 */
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
#include "shared/safari_counts.h"
#include "shared/shared_defaults_keys.h"
#include "shared/text_switches.h"

namespace stillmoor::appex {
namespace {

using Value = platform::UserDefaults::Value;
namespace keys = shared::shared_defaults;

// Period of the timer that startRefreshTimer creates.
constexpr double kRefreshIntervalSeconds = 5.0;
// Each countStats call adds this many seconds to its page.
constexpr double kSecondsPerStatsReport = 2.0;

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
                // A missing slot counts as 0, so seconds for a key add up across both
                // dictionaries; for a key holding a number in one and a list in the other, the
                // later shape replaces the earlier.
                slot = (slot.is_number() ? slot.get<double>() : 0.0) + value.get<double>();
            } else if (value.is_array()) {
                if (!slot.is_array()) slot = Value::array();
                for (const auto& time : value) {
                    if (time.is_number()) slot.push_back(time);
                }
            }
            // operator[] made a null slot for a value that is neither a number nor a list; it is
            // removed so no null entry remains.
            if (slot.is_null()) result.erase(key);
        }
    }
    return result;
}

// Recomputed from the dictionaries themselves, since merging joins keys and their sizes no longer
// simply add.
std::size_t reckonedBytes(const PendingCounts& counts) {
    const Value* const dictionaries[] = {&counts.blocked, &counts.stats, &counts.statsStrict};
    return shared::reckonedSafariCountBytes(dictionaries);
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
    // Without a suite every value is absent: the block list stays as it was and each setting reads
    // "false".
    const auto values =
        defaults ? defaults->values(kReadKeys) : std::vector<std::optional<Value>>(std::size(kReadKeys));
    // values follows the order of kReadKeys: index 0 is the block list and 1 to 7 are the setting
    // texts.
    readBlockListInfo(values[0]);

    const int minute = platform::local_calendar::components(environment_.clock.now()).minute;
    // The pending counts are handed over at most once per change of the minute value, under the
    // suite lock already held.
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
    // mutex_ is taken only for the swap, so reading and decoding the suite never holds up
    // matching.
    platform::MutexLock lock(mutex_);
    cachedSettings_ = std::move(settings);
}

void ExtensionState::readBlockListInfo(const std::optional<Value>& value) {
    // A missing text leaves the last good block list in force.
    if (!value || !value->is_string()) return;
    const auto& text = value->get_ref<const std::string&>();
    // Unchanged text skips decoding and compiling; lastBlockListText_ is guarded by suiteMutex_,
    // which every caller holds.
    if (text == lastBlockListText_) return;
    lastBlockListText_ = text;

    auto blocks = shared::decodeBlockListInfo(text);
    if (!blocks) {
        platform::MutexLock lock(mutex_);
        // Text that does not decode replaces the rules with an empty set, while the control flags
        // keep their last values.
        sharedBlockInfos_ = std::make_shared<const PublishedRules>();
        return;
    }
    bool restrict = false;
    bool consent = false;
    // Controls are restricted when any block's block list or allowance list has an entry with the
    // prefix; consent needs the same block's exception list to have one too.
    for (const auto& [name, info] : *blocks) {
        if (anyBeginsWith(info.blockList, kYouTubeLabelPrefix)) {
            restrict = true;
            if (anyBeginsWith(info.exceptionList, kYouTubeLabelPrefix)) consent = true;
        }
        if (anyBeginsWith(info.allowanceList, kYouTubeLabelPrefix)) restrict = true;
    }
    // Compiled outside mutex_; swapping the pointer lets matches already holding the old snapshot
    // finish on it.
    auto rules = std::make_shared<const PublishedRules>(compileRules(*blocks));
    platform::MutexLock lock(mutex_);
    sharedBlockInfos_ = std::move(rules);
    restrictYouTubeControls_ = restrict;
    // Within this file the consent flag is only ever raised, never cleared.
    if (consent) allowYouTubeConsent_ = true;
}

void ExtensionState::flushPendingStatistics() {
    platform::MutexLock suiteLock(suiteMutex_);
    flushLocked();
}

// Must run with suiteMutex_ held. Pending counts are swapped out under mutex_, and handingOver_
// keeps their bytes inside the budget while the suite write runs without mutex_.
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
        const Value* const adding[] = {&counts.blocked, &counts.stats, &counts.statsStrict};
        // The log line is written only on the first full hand-over after one that was not full,
        // and that state changes only when the write went through.
        handedOver =
            static_cast<bool>(defaults->updateKeys(shared::kSafariCountKeys, [&](std::span<std::optional<Value>> held) {
                dropped = shared::addSafariCountsWithinRoom(held.first<shared::kSafariCountKeys.size()>(), adding);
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
    // Only the first call makes the timer; any later refresh function is ignored.
    if (refreshTimerStarted_) return;
    refreshTimerStarted_ = true;
    auto queue = environment_.dispatch.makeSerialQueue("com.stillmoorhq.blocker-safari-ext-refresh-queue");
    refreshTimer_ = environment_.dispatch.makeTimer(std::move(queue), kRefreshIntervalSeconds, std::move(refresh));
    refreshTimer_->resume();
}

RuleContext ExtensionState::ruleContext() const {
    platform::MutexLock lock(mutex_);
    // A snapshot for matching outside the lock; paused holds only when the agent's text is exactly
    // "true".
    return {sharedBlockInfos_, shared::isExactlyTrue(cachedSettings_.paused), allowYouTubeConsent_};
}

// Caller holds mutex_. A new key also costs its own bytes: a blocked visit to a new URL takes
// kBlockedVisitBytes plus safariCountBytes(url), a repeat takes only kBlockedVisitBytes, and stats
// on a known page take nothing. A count that does not fit is silently dropped.
bool ExtensionState::takeRoom(const Value& counts, const std::string& key, std::size_t more) {
    // Only what is new takes room: a key counted already still counts.
    if (!counts.contains(key)) more += shared::safariCountBytes(key);
    if (!shared::fitsUnwrittenBrowsing(pending_.bytes + handingOver_, more)) return false;
    pending_.bytes += more;
    return true;
}

void ExtensionState::recordBlockedVisit(const std::string& normalizedUrl) {
    if (!takeRoom(pending_.blocked, normalizedUrl, shared::kBlockedVisitBytes)) return;
    // Whole seconds since 1970, stored in a list of times for the URL.
    const double time = std::round(environment_.clock.now().secondsSince1970());
    Value& times = pending_.blocked[normalizedUrl];
    if (!times.is_array()) times = Value::array();
    times.push_back(time);
}

Verdict ExtensionState::matchUrl(std::string_view url, bool recordFlag) {
    auto check = appex::matchUrl(ruleContext(), url);
    // Matching runs without the lock; mutex_ is taken only to record the visit.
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
    // Stores which URL decided a watch page, so later stats for that page are counted under it;
    // the blocked visit is recorded under that deciding URL as well.
    if (check.watchEntry) youTubeWatchMap_.store(check.watchEntry->pageUrl, std::move(check.watchEntry->decidingUrl));
    if (recordFlag && check.verdict.blocks()) recordBlockedVisit(check.decidingUrl);
    return std::move(check.verdict);
}

void ExtensionState::countStats(std::string_view pageKey, StatsKind kind) {
    platform::MutexLock lock(mutex_);
    std::string key(pageKey);
    if (beginsWithSitePath(key, "/watch")) {
        // A /watch page is counted under the URL its match was decided by, when one was stored.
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
    // As text, for callers that pass the flag on as a string.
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
