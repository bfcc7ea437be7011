#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/agent_state.h"
#include "app/engine/block_engine.h"
#include "app/engine/lock_guard.h"
#include "app/engine/lock_leeway.h"
#include "app/ui/page_document.h"
#include "app/ui/page_requests.h"
#include "app/ui/tray_text.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_notifier.h"
#include "shared/lock_holds.h"
#include "shared/settings.h"
#include "shared/usage_minute_stamp.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_agent.h"

namespace stillmoor {
namespace {

using engine::ChangeAuthority;

constexpr Date kNow = Date::fromSecondsSince1970(fuzz::kNowSeconds);

// The database files of an installation in use, opened once: making them is most of an agent's
// cost. Each input's engine runs read their statistics; what a run saves is never read back.
class Installation {
public:
    Installation() : agent(kNow) {
        agent.openDatabases();
        auto& databases = agent.state->databases;
        // The website table, as the browser relays' files carry it.
        (void)databases.browser.load()->run(
            R"(CREATE TABLE IF NOT EXISTS "stats" ("date" REAL NOT NULL, "domain" TEXT NOT NULL, )"
            R"("seconds" REAL NOT NULL, "user" TEXT NOT NULL DEFAULT 'Unknown', PRIMARY KEY ("date", "domain")))");
        for (auto* handle : {&databases.app, &databases.helper, &databases.browser})
            (void)handle->load()->run("PRAGMA synchronous = OFF");  // only speed is at stake
        addUse();
    }

    testing::FakeAgent agent;

private:
    // Half an hour of use up to now on each of the last nine days, and the minutes just before
    // now, so that allowances, rewards and sessions are partly or wholly used.
    void addUse() {
        auto helper = agent.state->databases.helper.load();
        auto browser = agent.state->databases.browser.load();
        for (int day = 0; day < 9; ++day) {
            for (int minute = 1; minute <= 30; ++minute) {
                const auto stamp = shared::minuteStamp(kNow.plusSeconds(-86400.0 * day - 60.0 * minute));
                (void)browser->run("INSERT INTO stats VALUES (?, 'news.example', 45, 'tester')", {stamp});
                (void)browser->run("INSERT INTO stats VALUES (?, 'video.example', 60, 'anna')", {stamp});
                (void)helper->run("INSERT INTO statsApp (date, file, seconds, user) VALUES (?, ?, 50, 'tester')",
                                  {stamp, std::string("com.example.mail")});
            }
        }
    }
};

Installation& installation() {
    static Installation installed;
    return installed;
}

// One input's agent over the installation's files: its own engine memory and outputs, and its
// own queues, notifications and alerts, so that nothing of one input reaches the next.
struct Agent {
    explicit Agent(testing::FakeAgent& installed)
        : dispatch(&installed.clock),
          state(agent::PlatformServices{.clock = installed.clock,
                                        .paths = installed.paths,
                                        .fileSystem = installed.fileSystem,
                                        .session = installed.session,
                                        .workspace = installed.workspace,
                                        .processes = installed.processes,
                                        .notifier = notifier,
                                        .alerts = alerts,
                                        .dispatch = dispatch,
                                        .standardDefaults = installed.standardDefaults,
                                        .sharedDefaults = installed.sharedDefaults,
                                        .safari = installed.safari,
                                        .windows = installed.windows,
                                        .console = console}),
          clock(installed.clock) {
        auto& databases = installed.state->databases;
        state.databases.app.store(databases.app.load());
        state.databases.helper.store(databases.helper.load());
        state.databases.browser.store(databases.browser.load());
    }

    // One engine run at `when`, and what it left for the main queue.
    void run(Date when, engine::EngineRunReason reason) {
        clock.set(when);
        engine::runBlockEngine(state, reason);
        dispatch.drainAll();
    }

    platform::FakeNotifier notifier;
    platform::FakeAlerts alerts;
    platform::FakeDispatch dispatch;
    std::ostringstream console;
    agent::AgentState state;
    platform::FakeClock& clock;
};

// A change some requester might make to a document, for the guard to judge.
struct Edit {
    ChangeAuthority authority;
    std::function<void(shared::Settings&)> change;
};

void eachBlock(shared::Settings& settings, const std::function<void(shared::Block&)>& change) {
    for (auto& [name, block] : settings.blocks) change(block);
}

const std::vector<Edit>& edits() {
    static const std::vector<Edit> table = {
        {ChangeAuthority::page, [](auto& s) { eachBlock(s, [](auto& b) { b.enabled = "false"; }); }},
        {ChangeAuthority::page,
         [](auto& s) {
             eachBlock(s, [](auto& b) {
                 b.lock = "none";
                 b.timer.clear();
             });
         }},
        {ChangeAuthority::page, [](auto& s) { eachBlock(s, [](auto& b) { b.lock = "schedule,0"; }); }},
        {ChangeAuthority::page, [](auto& s) { eachBlock(s, [](auto& b) { b.randomTextLength = "1"; }); }},
        {ChangeAuthority::operation,
         [](auto& s) {
             eachBlock(s, [](auto& b) {
                 if (!b.web.empty()) b.web.pop_back();
                 b.exceptions.push_back("added.example");
                 b.schedule.clear();
             });
         }},
        {ChangeAuthority::operation,
         [](auto& s) {
             eachBlock(s, [](auto& b) {
                 b.lock = "password";
                 b.password = "secret";
             });
         }},
        {ChangeAuthority::breaks, [](auto& s) { eachBlock(s, [](auto& b) { b.breaks = "none"; }); }},
        {ChangeAuthority::pause, [](auto& s) { s.additional.paused = "true"; }},
        {ChangeAuthority::countdown, [](auto& s) { eachBlock(s, [](auto& b) { b.lock = "delay,0,m,true"; }); }},
        {ChangeAuthority::page,
         [](auto& s) {
             s.settings.statsEnabled = "false";
             s.settings.extensionGracePeriod = "99999999999999999999";
         }},
        {ChangeAuthority::page,
         [](auto& s) {
             if (!s.blocks.empty()) s.blocks.erase(s.blocks.begin());
         }},
    };
    return table;
}

// What the settings page, the status item and the guard make of `document` at `now`.
void readAsTheAgentDoes(Agent& agent, const shared::Settings& document, Date now) {
    agent.clock.set(now);
    for (const auto& [name, block] : document.blocks) {
        const auto reading = shared::readLock(name, block, now);
        if (reading.held() != shared::lockHolds(name, block, now)) std::abort();
        engine::lockLeeway(document, name, now);
    }
    ui::locksValue(document, now);
    // Whole, to a page that takes no numbered documents, and as what changed, to one that does.
    ui::PageVersions versions;
    ui::changeAnswer({}, document, now, versions);
    if (!ui::firstNumberedDocument(shared::Settings{}, versions)) std::abort();
    ui::changeAnswer({}, document, now, versions);
    ui::trayText(&document,
                 ui::allowancesNow(agent.state.platform.clock, agent.state.databases, agent.state.platform.session,
                                   &document, agent.state.usageFigures),
                 now);

    // Leaving the document as it is is no change for anyone to refuse.
    for (auto authority : {ChangeAuthority::page, ChangeAuthority::operation}) {
        if (!engine::lockGuard(document, document, now, authority).document) std::abort();
    }
    for (const auto& edit : edits()) {
        shared::Settings changed = document;
        edit.change(changed);
        engine::lockGuard(document, changed, now, edit.authority);
        engine::lockGuard(changed, document, now, edit.authority);
    }
    if (!document.blocks.empty()) {
        shared::Settings renamed = document;
        auto node = renamed.blocks.extract(renamed.blocks.begin());
        const std::string old = node.key();
        node.key() += " renamed";
        if (renamed.blocks.insert(std::move(node)).inserted) {
            engine::lockGuard(document, renamed, now, ChangeAuthority::page, {}, {{old + " renamed", old}});
        }
    }
}

// A document the engine left must be stored and read back whole.
void mustSurviveASave(const shared::Settings& document) {
    auto encoded = shared::encodeSettings(document);
    if (!encoded) std::abort();
    auto again = shared::decodeSettings(*encoded);
    if (!again || *again != document) std::abort();
}

}  // namespace
}  // namespace stillmoor

// The settings document as the agent decodes it from its file, which the user can write: read by
// the settings page, the status item and the lock guard, then run by the engine as start-up and
// the one-second tick run it, now and later (the seconds its runs ask for, the next minute, the
// next hour, day and week), and read again as the engine left it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    auto decoded = shared::decodeSettings(fuzz::text(data, size));
    if (!decoded) return 0;
    const shared::Settings document = std::move(*decoded);

    Agent agent(installation().agent);
    readAsTheAgentDoes(agent, document, kNow);

    agent.state.currentSettings.replace(document);
    agent.run(kNow, engine::EngineRunReason::requested);
    // The seconds the run asked for in this minute, as the tick meets them.
    auto seconds = agent.state.outputs.current()->engineTriggerSeconds;
    std::sort(seconds.begin(), seconds.end());
    seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
    const double minuteStart = std::floor(fuzz::kNowSeconds / 60) * 60;
    for (int second : seconds) {
        const Date when = Date::fromSecondsSince1970(minuteStart + second);
        if (when > kNow) agent.run(when, engine::EngineRunReason::listedSecond);
    }
    Date last = kNow;
    for (double later : {60.0, 3600.0, 86400.0, 8 * 86400.0}) {
        last = kNow.plusSeconds(later);
        agent.run(last, engine::EngineRunReason::newMinute);
    }

    const auto left = agent.state.currentSettings.copy();
    if (!left) std::abort();
    mustSurviveASave(*left);
    readAsTheAgentDoes(agent, *left, last);
    return 0;
}
