// The agent's engine and the relays' reply builder, fed the same settings, the same statistics and
// the same instant, must decide alike for every block: whether its websites are blocked, how much
// of its budget is left, and whether a lock with an end holds it. They may differ only where their
// rules differ on purpose; each such divergence is listed below with its reason, and a case counts
// under it only when bringing the document into the form for which both rules agree (or, for the
// lead time of a schedule lock, the instant itself) accounts for the whole disagreement.
//
// CI runs one seed per zone. By hand: STILLMOOR_DIFFERENTIAL_SEEDS=200 (and optionally
// STILLMOOR_DIFFERENTIAL_CASES, per seed) runs more; each zone prints its counts.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent/agent_state.h"
#include "platform/fake/scoped_time_zone.h"
#include "relay/connection_usage.h"
#include "shared/block_text.h"
#include "shared/block_text_autostart.h"
#include "shared/block_text_lock.h"
#include "shared/block_text_stamps.h"
#include "shared/date_helpers.h"
#include "shared/schedule_entry_times.h"
#include "shared/usage_minute_stamp.h"
#include "tests/app/engine/engine_harness.h"
#include "tests/relay/relay_fixture.h"
#include "tests/verdict/differential_cases.h"

namespace stillmoor::verdict {
namespace {

using engine::testing::EngineHarness;

// What the engine decided for the block, and the document as it left it (which the relays read
// next: the agent saves before they look).
struct EngineView {
    bool blocking = false;
    std::optional<std::int64_t> secondsLeft;  // the budget the run evaluated, when it did
    bool locked = false;
    shared::Settings after;
};

struct RelayView {
    bool blocking = false;
    relay::RelayBlockInfo record;
};

enum class Aspect { blocking, budget, lock };

const char* aspectName(Aspect aspect) {
    switch (aspect) {
        case Aspect::blocking:
            return "blocking";
        case Aspect::budget:
            return "budget";
        case Aspect::lock:
            return "lock";
    }
    return "?";
}

struct Mismatch {
    Aspect aspect;
    std::string detail;
};

// The relay's figure for the budget the engine evaluated: seconds left of an allowance (never
// below 0), or the reward's minutes, negative while the user must earn more.
std::optional<std::int64_t> relaySecondsLeft(const relay::RelayBlockInfo& record) {
    if (!record.allowance.empty() && record.allowance != "x")
        return shared::parseBlockInteger(record.allowanceRemaining);
    auto minutes = shared::parseBlockInteger(record.pomodoroPeriodRemaining);
    if (!minutes) return std::nullopt;
    if (record.pomodoroPeriodState == "break") return *minutes * 60;
    if (record.pomodoroPeriodState == "work") return -*minutes * 60;
    return std::nullopt;
}

// Locks with an end the relays count down; the others (password, restart, an armed delay lock...)
// reach the browser as the lock text itself.
bool lockWithEndCompared(const shared::Block& block) {
    if (block.enabled != "true") return true;
    switch (shared::lockKind(block.lock)) {
        case shared::LockKind::none:
        case shared::LockKind::window:
        case shared::LockKind::schedule:
        case shared::LockKind::timed:
            return true;
        case shared::LockKind::delay: {
            auto lock = shared::readDelayLock(block.lock);
            return lock && lock->state == shared::DelayLock::State::countingDown;
        }
        default:
            return false;
    }
}

std::vector<Mismatch> compare(const EngineView& engine, const RelayView& relay) {
    std::vector<Mismatch> mismatches;
    if (engine.blocking != relay.blocking) {
        mismatches.push_back(
            {Aspect::blocking, std::string("engine ") + (engine.blocking ? "blocks" : "lets through")});
    }
    if (engine.secondsLeft) {
        auto shown = relaySecondsLeft(relay.record);
        const bool reward = relay.record.allowance.empty();
        const std::int64_t expected = reward ? *engine.secondsLeft : std::max<std::int64_t>(*engine.secondsLeft, 0);
        if (shown != expected) {
            mismatches.push_back({Aspect::budget, "engine " + std::to_string(*engine.secondsLeft) + " s, relay " +
                                                      (shown ? std::to_string(*shown) + " s" : "none")});
        }
    }
    const shared::Block& after = engine.after.blocks.at(kBlockName);
    const bool relayLocked = !relay.record.lockTimeLeft.empty();
    if (lockWithEndCompared(after) && engine.locked != relayLocked) {
        mismatches.push_back({Aspect::lock, std::string("engine ") + (engine.locked ? "locked" : "unlocked")});
    }
    return mismatches;
}

// The two deciders over one pair of statistics files.
class Deciders {
public:
    explicit Deciders(Date start) : harness_(start) {}

    void record(const std::vector<UsageRow>& rows) {
        write(harness_.state().databases.helper.load(), "statsApp", "file", rows, false);
        write(harness_.state().databases.browser.load(), "stats", "domain", rows, true);
    }

    std::pair<EngineView, RelayView> decide(const shared::Settings& document, Date now, bool minuteChanged) {
        harness_.agent.clock.set(now);
        harness_.engineMemory().forgetSwitchedOffBlock(kBlockName);
        harness_.load(document);
        harness_.run(minuteChanged, !minuteChanged);

        EngineView engine;
        const auto outputs = harness_.outputs();
        const auto info = outputs->blockInfos.find(kBlockName);
        engine.blocking = info != outputs->blockInfos.end() && !info->second.blockList.empty();
        engine.locked = outputs->anyBlockLocked;
        const auto& memory = harness_.engineMemory().allowanceMemory();
        if (auto left = memory.find(kBlockName); left != memory.end()) engine.secondsLeft = left->second;
        engine.after = harness_.current();

        const std::optional<shared::Settings> read = engine.after;
        relay::UsageMemory usageMemory;
        auto usage = relay::makeConnectionUsage(read, harness_.state().databases.helper.load(),
                                                harness_.state().databases.browser.load(), std::string(relay::kUser),
                                                harness_.agent.clock, usageMemory);
        RelayView relay;
        auto built = relay::build(read, now, *usage);
        relay.record = built.record(kBlockName).value_or(relay::RelayBlockInfo{});
        relay.blocking = !relay.record.blockList.empty();
        return {std::move(engine), std::move(relay)};
    }

private:
    static void write(const std::shared_ptr<shared::Database>& database, const std::string& table,
                      const std::string& column, const std::vector<UsageRow>& rows, bool websites) {
        ASSERT_TRUE(database->run("BEGIN").ok());
        const std::string sql = "INSERT INTO " + table + " (date, " + column +
                                ", seconds, user) VALUES (?, ?, ?, ?) ON CONFLICT DO UPDATE SET seconds = "
                                "min(60, seconds + excluded.seconds)";
        for (const auto& row : rows) {
            if (row.website != websites) continue;
            ASSERT_TRUE(database->run(sql, {shared::minuteStamp(row.minute), row.item, row.seconds, row.user}).ok());
        }
        ASSERT_TRUE(database->run("COMMIT").ok());
    }

    EngineHarness harness_;
};

// Entries as the engine reads them, in the shapes the settings page writes: an entry's span
// through the week, cut at each midnight; an entry the engine never holds is dropped.
std::vector<shared::Schedule> asWrittenByThePage(const shared::Schedule& entry) {
    auto start = shared::readScheduleTime(entry.startTime);
    auto end = shared::readScheduleTime(entry.endTime);
    if (!start || !end) return {entry};
    const std::int64_t from = start->day * 1440 + start->hour * 60 + start->minute;
    const std::int64_t to = end->isEndOfWeek() ? 7 * 1440 : end->day * 1440 + end->hour * 60 + end->minute;
    std::vector<shared::Schedule> pieces;
    for (std::int64_t at = from; at < to;) {
        const std::int64_t midnight = (at / 1440 + 1) * 1440;
        const std::int64_t until = std::min(midnight, to);
        auto time = [](std::int64_t minute) {
            return shared::plainDecimal(minute / 1440 % 7) + "," + shared::plainDecimal(minute % 1440 / 60) + "," +
                   shared::plainDecimal(minute % 60);
        };
        pieces.push_back({entry.id + "." + shared::plainDecimal(static_cast<std::int64_t>(pieces.size())), time(at),
                          time(until), entry.breaks});
        at = until;
    }
    return pieces;
}

enum class Shape { written, endOnAnotherDay, midnightEndOnItsOwnDay };

Shape shapeOf(const shared::Schedule& entry) {
    auto start = shared::readScheduleTime(entry.startTime);
    auto end = shared::readScheduleTime(entry.endTime);
    if (!start || !end) return Shape::written;
    const bool atMidnight = end->hour == 0 && end->minute == 0;
    if (atMidnight && end->day == (start->day + 1) % 7) return Shape::written;
    if (atMidnight && end->day == start->day) return Shape::midnightEndOnItsOwnDay;
    const bool laterSameDay = end->day == start->day && end->hour * 60 + end->minute > start->hour * 60 + start->minute;
    return laterSameDay ? Shape::written : Shape::endOnAnotherDay;
}

bool hasShape(const shared::Settings& document, Shape shape) {
    for (const auto& entry : document.blocks.at(kBlockName).schedule) {
        if (shapeOf(entry) == shape) return true;
    }
    return false;
}

shared::Settings withEntriesAsThePageWrites(shared::Settings document, Shape shape) {
    auto& schedule = document.blocks.at(kBlockName).schedule;
    std::vector<shared::Schedule> rewritten;
    for (const auto& entry : schedule) {
        if (shapeOf(entry) != shape) {
            rewritten.push_back(entry);
            continue;
        }
        for (auto& piece : asWrittenByThePage(entry)) rewritten.push_back(std::move(piece));
    }
    schedule = std::move(rewritten);
    return document;
}

// A schedule lock whose lead reaches from tomorrow's entry back into today, and now in that lead.
bool inLeadFromTomorrow(const shared::Settings& document, Date now) {
    const shared::Block& block = document.blocks.at(kBlockName);
    if (block.enabled != "true" || shared::lockKind(block.lock) != shared::LockKind::schedule) return false;
    const std::int64_t lead = shared::scheduleLockLeadMinutes(block.lock);
    const int tomorrow = (shared::weekdayIndex(now) + 1) % 7;
    for (const auto& entry : block.schedule) {
        auto start = shared::readScheduleTime(entry.startTime);
        if (!start || start->day != tomorrow) continue;
        auto startDate = shared::dateAtTimeOnDay(now, 1, start->hour, start->minute);
        if (startDate && shared::scheduleLockStart(*startDate, lead) <= now) return true;
    }
    return false;
}

// A switched-off block waiting for a dated autostart that will lock it.
bool awaitsLockingAutostart(const shared::Settings& document, Date now) {
    const shared::Block& block = document.blocks.at(kBlockName);
    if (block.enabled == "true" || !block.autostart) return false;
    auto autostart = shared::readDatedAutostart(*block.autostart);
    return autostart && autostart->locks && autostart->date > now;
}

shared::Settings withoutAutostartLock(shared::Settings document) {
    auto& autostart = document.blocks.at(kBlockName).autostart;
    if (autostart && autostart->ends_with(",true")) autostart = autostart->substr(0, autostart->size() - 4) + "false";
    return document;
}

// A rule on which the agent and the relays differ on purpose.
struct Divergence {
    const char* name;
    const char* reason;
    // The case holds what the rule differs on.
    std::function<bool(const shared::Settings&, Date)> present;
    // The same document in the form on which both rules agree; absent where the instant decides.
    std::function<shared::Settings(const shared::Settings&)> agreeingForm;
    // For a divergence the instant decides: the mismatch it accounts for.
    std::function<bool(const Mismatch&, const EngineView&)> accountsFor;
};

// Entries of a shape the settings page does not write, agreeing once written as it would.
Divergence entryShape(const char* name, const char* reason, Shape shape) {
    return {name, reason, [shape](const shared::Settings& d, Date) { return hasShape(d, shape); },
            [shape](const shared::Settings& d) { return withEntriesAsThePageWrites(d, shape); }, nullptr};
}

const std::vector<Divergence>& divergences() {
    static const std::vector<Divergence> list = {
        entryShape("entry ending on another day",
                   "An entry written as one from its start to a time on a later day (over midnight, over several "
                   "days): the engine holds it through the week as written (never from Saturday into Sunday), the "
                   "relays read only the end's clock time on the start's day. The settings page writes such a span "
                   "as entries meeting at midnight, on which both agree.",
                   Shape::endOnAnotherDay),
        entryShape("end of 0:00 on the entry's own day",
                   "The relays read any end of 0:00 as the coming midnight; the engine places it at the midnight "
                   "that begins the entry's day, so the entry never holds. The settings page writes the coming "
                   "midnight as 0:00 of the next day.",
                   Shape::midnightEndOnItsOwnDay),
        {"schedule lock lead into the previous day",
         "A schedule lock's lead time before an entry early in the day reaches into the day before: the engine "
         "locks from then, the relays look only at the entries of today and show no countdown until midnight.",
         inLeadFromTomorrow, nullptr,
         [](const Mismatch& m, const EngineView& engine) { return m.aspect == Aspect::lock && engine.locked; }},
        {"switched-off block awaiting a locking dated autostart",
         "The engine counts a switched-off block as locked while a dated autostart with its lock flag is ahead; "
         "the relays read no autostart and send a switched-off block without a lock.",
         awaitsLockingAutostart, withoutAutostartLock, nullptr},
    };
    return list;
}

// The mismatches that no divergence decided by the instant accounts for.
std::vector<Mismatch> unaccounted(std::vector<Mismatch> mismatches, const std::vector<const Divergence*>& present,
                                  const EngineView& engine) {
    std::erase_if(mismatches, [&](const Mismatch& m) {
        return std::any_of(present.begin(), present.end(), [&](const Divergence* divergence) {
            return divergence->accountsFor && divergence->accountsFor(m, engine);
        });
    });
    return mismatches;
}

// The listed divergence (or divergences, joined by " + ") accounting for a disagreement: one decided
// by the instant, or the agreeing form of one present, or those of all present together. Nothing
// when none does.
std::optional<std::string> accountingDivergence(Deciders& deciders, const DifferentialCase& c, bool minuteChanged,
                                                const EngineView& engine, const std::vector<Mismatch>& mismatches) {
    // Present in the document given or in the one the engine left (an autostart may have switched
    // the block on).
    std::vector<const Divergence*> present;
    for (const auto& divergence : divergences()) {
        if (divergence.present(c.document, c.now) || divergence.present(engine.after, c.now)) {
            present.push_back(&divergence);
        }
    }
    if (unaccounted(mismatches, present, engine).empty()) {
        for (const auto* divergence : present) {
            if (divergence->accountsFor) return divergence->name;
        }
    }
    auto agreesAs = [&](const shared::Settings& form) {
        auto [formEngine, formRelay] = deciders.decide(form, c.now, minuteChanged);
        return unaccounted(compare(formEngine, formRelay), present, formEngine).empty();
    };
    shared::Settings together = c.document;
    std::string names;
    for (const auto* divergence : present) {
        if (!divergence->agreeingForm) continue;
        if (agreesAs(divergence->agreeingForm(c.document))) return divergence->name;
        together = divergence->agreeingForm(together);
        names += (names.empty() ? "" : " + ") + std::string(divergence->name);
    }
    if (!names.empty() && agreesAs(together)) return names;
    return std::nullopt;
}

std::string describe(const DifferentialCase& c, const std::vector<Mismatch>& mismatches) {
    std::ostringstream out;
    out << "at " << ::testing::PrintToString(c.now) << ":";
    for (const auto& m : mismatches) out << " [" << aspectName(m.aspect) << ": " << m.detail << "]";
    out << "\n" << encodeSettings(c.document).value_or("(document does not encode)");
    return out.str();
}

std::uint64_t environmentCount(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text) return fallback;
    auto value = shared::parseBlockInteger(text);
    return value && *value > 0 ? static_cast<std::uint64_t>(*value) : fallback;
}

// The zone's place in kZones (the parameter is a copy of it), which seeds its cases.
std::uint64_t zoneIndex(const Zone& zone) {
    auto found = std::find_if(std::begin(kZones), std::end(kZones),
                              [&](const Zone& z) { return std::string_view(z.name) == zone.name; });
    return static_cast<std::uint64_t>(found - std::begin(kZones));
}

class Differential : public ::testing::TestWithParam<Zone> {};

}  // namespace

void PrintTo(const Zone& zone, std::ostream* out) { *out << zone.name; }

namespace {

TEST_P(Differential, EngineAndRelayDecideAlikeButForTheListedDivergences) {
    const Zone& zone = GetParam();
    platform::ScopedTimeZone timeZone(zone.name);
    const std::uint64_t seeds = environmentCount("STILLMOOR_DIFFERENTIAL_SEEDS", 1);
    const std::uint64_t casesPerSeed = environmentCount("STILLMOOR_DIFFERENTIAL_CASES", 750);

    std::uint64_t cases = 0, agreed = 0, blocking = 0, locked = 0;
    std::map<Aspect, std::uint64_t> compared;
    std::map<std::string, std::uint64_t> byDivergence;
    for (std::uint64_t seed = 0; seed < seeds; ++seed) {
        Random random(20260329 + seed * 7919 + zoneIndex(zone));
        Deciders deciders(randomInstant(random, zone));
        deciders.record(randomUsage(random, zone));
        for (std::uint64_t i = 0; i < casesPerSeed; ++i) {
            const DifferentialCase c = randomCase(random, zone);
            const bool minuteChanged = random.chance(50);
            ++cases;
            auto [engine, relay] = deciders.decide(c.document, c.now, minuteChanged);
            ++compared[Aspect::blocking];
            blocking += engine.blocking ? 1 : 0;
            locked += engine.locked ? 1 : 0;
            if (engine.secondsLeft) ++compared[Aspect::budget];
            if (lockWithEndCompared(engine.after.blocks.at(kBlockName))) ++compared[Aspect::lock];

            auto mismatches = compare(engine, relay);
            if (mismatches.empty()) {
                ++agreed;
                continue;
            }
            if (auto name = accountingDivergence(deciders, c, minuteChanged, engine, mismatches)) {
                ++byDivergence[*name];
                continue;
            }
            ADD_FAILURE() << "unlisted disagreement (seed " << seed << ", case " << i << ") "
                          << describe(c, mismatches);
        }
    }

    std::ostringstream summary;
    summary << zone.name << ": " << cases << " cases, " << agreed << " agreeing; compared "
            << compared[Aspect::blocking] << " blocking, " << compared[Aspect::budget] << " budget, "
            << compared[Aspect::lock] << " lock verdicts (the engine blocking in " << blocking << ", locked in "
            << locked << ")";
    for (const auto& divergence : divergences()) byDivergence.try_emplace(divergence.name, 0);
    for (const auto& [name, count] : byDivergence) summary << "; " << name << ": " << count;
    std::cout << summary.str() << std::endl;
    RecordProperty("summary", summary.str());
}

INSTANTIATE_TEST_SUITE_P(Zones, Differential, ::testing::ValuesIn(kZones), [](const auto& info) {
    std::string name = info.param.name;
    std::erase_if(name, [](char c) { return c == '/' || c == '_'; });
    return name;
});

}  // namespace
}  // namespace stillmoor::verdict
