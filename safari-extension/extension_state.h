#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/mutex.h"
#include "platform/user_defaults.h"
#include "safari-extension/url_matcher.h"
#include "safari-extension/watch_map.h"

// The extension's process-wide state: the mirror of what the agent publishes in the app-group shared
// defaults, refreshed every five seconds, and the browsing counts handed back through the same suite.
namespace stillmoor::appex {

// The published settings, each the text the agent wrote, "false" when it wrote none.
struct CachedSettings {
    std::string statsEnabled = "false";
    std::string statsEnabledIncognito = "false";
    std::string statsEnabledStrict = "false";
    std::string blockEmbedded = "false";
    std::string blockCharity = "false";
    std::string blockInactive = "false";
    std::string paused = "false";

    bool operator==(const CachedSettings&) const = default;
};

struct ExtensionEnvironment {
    const platform::Clock& clock;
    // Absent when the platform refused the suite: nothing is read, counts are dropped.
    platform::UserDefaults* sharedDefaults;
    platform::Dispatch& dispatch;
    // What the extension tells of itself (Safari's console; the stand-in's standard error).
    std::ostream& log;
};

// The log's line when a hand-over first drops counts the suite has no room for.
inline constexpr std::string_view kHandOverFullLine =
    "Safari extension: the counts waiting for Stillmoor Blocker to take them take all the room they may "
    "(8 MiB); pages and blocked visits not among them are not counted until it takes them.";

// What a handler instance keeps of its own. The refresh timer keeps the first instance's alive.
struct HandlerRecord {
    std::int64_t lastMinuteChecked = -1;  // minute of the hour of its last flush; guarded by the suite mutex
};

// Counts not yet handed over, in the form the suite holds them: "safariBlocked" maps a normalized
// address to the times of its blocked visits, "safariStats" and "safariStatsStrict" a page key to
// seconds.
struct PendingCounts {
    platform::UserDefaults::Value blocked = platform::UserDefaults::Value::object();
    platform::UserDefaults::Value stats = platform::UserDefaults::Value::object();
    platform::UserDefaults::Value statsStrict = platform::UserDefaults::Value::object();
    // What they take: each key shared::domainCountBytes of its text as the suite stores it (escapes
    // included) in each count, and each blocked visit shared::kBlockedVisitBytes.
    std::size_t bytes = 0;

    bool empty() const { return blocked.empty() && stats.empty() && statsStrict.empty(); }
};

// YouTube pages whose deciding address is remembered.
inline constexpr std::size_t kWatchMapCapacity = 4096;

class ExtensionState {
public:
    explicit ExtensionState(ExtensionEnvironment environment);
    ExtensionState(const ExtensionState&) = delete;
    ExtensionState& operator=(const ExtensionState&) = delete;

    // Reads the published block list and settings; on a new minute of the hour for `handler`, hands
    // the counts over first.
    void refreshFromSharedDefaults(HandlerRecord& handler);
    // Hands the pending counts over in one write, added to what the suite still holds of earlier
    // hand-overs as far as all of them fit in the room counts not yet stored may take
    // (shared::kMostUnwrittenBrowsing): seconds on a key there already are always added, a key not
    // there yet and a blocked visit past that are dropped, and the log says so at the first
    // hand-over that drops after one that dropped nothing. Writes nothing when nothing is pending;
    // what the suite refused stays pending.
    void flushPendingStatistics();
    // Starts the process's only refresh timer the first time it is asked: `refresh` then runs every
    // five seconds.
    void startRefreshTimer(std::function<void()> refresh);

    // The checks of the page script; a blocking verdict is also recorded as a blocked visit when
    // `recordFlag` is set, unless it does not fit beside the counts not yet handed over
    // (shared::kMostUnwrittenBrowsing): then until a hand-over nothing is recorded.
    Verdict matchUrl(std::string_view url, bool recordFlag);
    Verdict matchAdultContent(std::string_view url, bool recordFlag);
    // Also remembers which of the two addresses decided, for the page's later time reports.
    Verdict matchYouTube(std::string_view first, std::string_view second, bool recordFlag);

    enum class StatsKind { usage, strict };
    // Two seconds on the page key; a YouTube watch page counts under the address that decided its
    // last check. A key not counted yet that does not fit beside the counts not yet handed over is
    // not counted until a hand-over.
    void countStats(std::string_view pageKey, StatsKind kind);

    CachedSettings cachedSettings() const;
    // "true" while a published block names the YouTube site, "false" otherwise.
    std::string restrictYouTubeControls() const;
    bool allowYouTubeConsent() const;
    PendingCounts pendingCounts() const;
    // The blocks the checks now visit.
    std::shared_ptr<const PublishedRules> publishedRules() const;

private:
    RuleContext ruleContext() const;
    // Takes the room a report needs in `counts` beside what is not yet handed over: its key's count
    // unless there already, and `more`. False, taking nothing, when it does not fit.
    bool takeRoom(const platform::UserDefaults::Value& counts, const std::string& key, std::size_t more)
        REQUIRES(mutex_);
    void recordBlockedVisit(const std::string& normalizedUrl) REQUIRES(mutex_);
    void flushLocked() REQUIRES(suiteMutex_);
    void readBlockListInfo(const std::optional<platform::UserDefaults::Value>& value) REQUIRES(suiteMutex_);

    // Constant after construction.
    const ExtensionEnvironment environment_;

    // Serialises the extension's reads and writes of the suite, so refreshes apply in order and a
    // hand-over is never split by another. Taken before `mutex_`.
    platform::Mutex suiteMutex_ ACQUIRED_BEFORE(mutex_);
    std::optional<std::string> lastBlockListText_ GUARDED_BY(suiteMutex_);
    bool lastHandOverDropped_ GUARDED_BY(suiteMutex_) = false;

    // Guards the rest: host threads and the timer meet here, each for a short read or update.
    mutable platform::Mutex mutex_;
    std::shared_ptr<const PublishedRules> sharedBlockInfos_ GUARDED_BY(mutex_) =
        std::make_shared<const PublishedRules>();
    CachedSettings cachedSettings_ GUARDED_BY(mutex_);
    bool restrictYouTubeControls_ GUARDED_BY(mutex_) = false;
    bool allowYouTubeConsent_ GUARDED_BY(mutex_) = false;  // once set, stays set
    PendingCounts pending_ GUARDED_BY(mutex_);
    // What the counts a hand-over is writing take: until it ends they count as not handed over.
    std::size_t handingOver_ GUARDED_BY(mutex_) = 0;
    WatchMap youTubeWatchMap_ GUARDED_BY(mutex_){kWatchMapCapacity};
    bool refreshTimerStarted_ GUARDED_BY(mutex_) = false;

    // Last, so it stops before the state it refreshes goes.
    std::unique_ptr<platform::TimerSource> refreshTimer_ GUARDED_BY(mutex_);
};

}  // namespace stillmoor::appex
