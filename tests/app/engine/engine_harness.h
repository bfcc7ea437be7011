#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/agent/engine_outputs.h"
#include "platform/dispatch.h"
#include "platform/notifier.h"
#include "platform/thread_annotations.h"
#include "shared/settings.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::engine::testing {

// Local time, second 0 unless given.
Date at(int year, int month, int day, int hour, int minute, int second = 0);

// The order in which a run saved, asked for a window refresh and notified, each stamped with the
// fake clock ("Tue 10:00:03 save"). Saves are seen through a trigger on the settings table.
class EventLog {
public:
    explicit EventLog(const platform::Clock& clock) : clock_(clock) {}

    void watchSaves(std::shared_ptr<shared::Database> database);
    void add(const std::string& what);
    // The events so far (saves included); clears the log.
    std::vector<std::string> take();

private:
    void flushSaves();

    const platform::Clock& clock_;
    std::shared_ptr<shared::Database> database_;
    std::int64_t savesSeen_ = 0;
    std::vector<std::string> events_;
};

// Logs each notification's text.
class LoggingNotifier final : public platform::Notifier {
public:
    explicit LoggingNotifier(EventLog& log) : log_(log) {}
    void post(const std::string& title, const std::string& body) override;
    std::vector<std::string> titles;

private:
    EventLog& log_;
};

// The fake dispatch of the agent, logging each piece of work handed to the main queue as "refresh".
class LoggingDispatch final : public platform::Dispatch {
public:
    LoggingDispatch(platform::FakeDispatch& inner, EventLog& log) : inner_(inner), main_(inner.main(), log) {}

    std::shared_ptr<platform::SerialQueue> makeSerialQueue(std::string label) override {
        return inner_.makeSerialQueue(std::move(label));
    }
    std::unique_ptr<platform::TimerSource> makeTimer(std::shared_ptr<platform::SerialQueue> queue, double interval,
                                                     std::function<void()> handler) override {
        return inner_.makeTimer(std::move(queue), interval, std::move(handler));
    }
    platform::SerialQueue& mainQueue() override { return main_; }
    void asyncOnMainAfter(double seconds, std::function<void()> work) override {
        inner_.asyncOnMainAfter(seconds, std::move(work));
    }
    void runMainLoop() override { inner_.runMainLoop(); }
    void runMainLoopFor(double seconds) override { inner_.runMainLoopFor(seconds); }
    void stopMainLoop() override { inner_.stopMainLoop(); }

private:
    class Queue final : public platform::SerialQueue {
    public:
        Queue(platform::SerialQueue& inner, EventLog& log) : inner_(inner), log_(log) {}
        void async(std::function<void()> work) override {
            log_.add("refresh");
            inner_.async(std::move(work));
        }
        void sync(std::function<void()> work) override { inner_.sync(std::move(work)); }
        const std::string& label() const override { return inner_.label(); }

    private:
        platform::SerialQueue& inner_;
        EventLog& log_;
    };

    platform::FakeDispatch& inner_;
    Queue main_;
};

// An agent whose settings live in a real "data-app.db" under a temporary root, with the engine's
// saves, refresh requests and notifications logged in order.
class EngineHarness {
public:
    explicit EngineHarness(Date now);

    agent::AgentState& state() { return *agent.state; }
    // The engine's memory between runs; the test is the only thread that runs the engine.
    agent::EngineMemory& engineMemory() NO_THREAD_SAFETY_ANALYSIS { return state().engineMemory; }
    void load(shared::Settings settings) { agent.setSettings(std::move(settings)); }
    void run(bool minuteChanged = false, bool secondListed = false);
    std::shared_ptr<const agent::EngineOutputs> outputs() { return state().outputs.current(); }
    shared::Settings current() { return *state().currentSettings.copy(); }
    shared::Block block(const std::string& name) { return current().blocks.at(name); }
    // The document of the last save.
    std::optional<shared::Settings> lastSaved();
    std::vector<std::string> events() { return log.take(); }
    // The same without their day and time.
    std::vector<std::string> untimedEvents();

    // Statistics rows in the agent's own "data-helper.db" and "data-browser.db", in the minute that
    // holds `when`, added to a row already there as the writers do.
    void appUse(Date when, std::string_view bundleIdentifier, double seconds, std::string_view user = "tester");
    void websiteUse(Date when, std::string_view domain, double seconds, std::string_view user = "tester");
    // `count` consecutive minutes of application use from `first`, `seconds` each.
    void appMinutes(Date first, int count, std::string_view bundleIdentifier, double seconds = 60);

    stillmoor::testing::FakeAgent agent;
    EventLog log{agent.clock};
    LoggingNotifier notifier{log};
    LoggingDispatch dispatch{agent.dispatch, log};
};

// What one run made of a budget: the time left the engine remembered for the block, and whether
// the block was let through (some block of the run was exempt).
struct BudgetEvaluation {
    std::optional<std::int64_t> secondsLeft;
    bool released = false;
};
BudgetEvaluation evaluateBudget(EngineHarness& harness, const std::string& name = "Work", bool minuteChanged = true);

// A settings document holding `block` under `name`.
shared::Settings withBlock(const std::string& name, shared::Block block);

// A running website & app block of the given type.
shared::Block runningBlock(const std::string& type = "continuous");
shared::Schedule entry(const std::string& start, const std::string& end, const std::string& breaks = "none");

}  // namespace stillmoor::engine::testing
