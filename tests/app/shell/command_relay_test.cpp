#include "app/shell/command_relay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <sstream>

#include "app/shell/command_processor.h"
#include "app/storage/current_settings.h"
#include "app/storage/settings_store.h"
#include "shared/database.h"
#include "shared/database_file_names.h"
#include "shared/password_areas.h"
#include "tests/support/fake_shell.h"
#include "tests/support/first_pause_held.h"

namespace stillmoor::shell {
namespace {

using Value = platform::UserDefaults::Value;

Value request(const std::string& id, std::vector<std::string> arguments) {
    return Value{{"id", id}, {"arguments", std::move(arguments)}};
}

// A main loop whose every slice lets a scripted agent act at the time the loop has reached.
class ScriptedLoop final : public platform::Dispatch {
public:
    ScriptedLoop(platform::FakeDispatch& inner, std::function<void()> eachSlice)
        : inner_(inner), eachSlice_(std::move(eachSlice)) {}
    std::shared_ptr<platform::SerialQueue> makeSerialQueue(std::string label) override {
        return inner_.makeSerialQueue(std::move(label));
    }
    std::unique_ptr<platform::TimerSource> makeTimer(std::shared_ptr<platform::SerialQueue> queue, double interval,
                                                     std::function<void()> handler) override {
        return inner_.makeTimer(std::move(queue), interval, std::move(handler));
    }
    platform::SerialQueue& mainQueue() override { return inner_.mainQueue(); }
    void asyncOnMainAfter(double seconds, std::function<void()> work) override {
        inner_.asyncOnMainAfter(seconds, std::move(work));
    }
    void runMainLoop() override { inner_.runMainLoop(); }
    void runMainLoopFor(double seconds) override {
        inner_.runMainLoopFor(seconds);
        eachSlice_();
    }
    void stopMainLoop() override { inner_.stopMainLoop(); }

private:
    platform::FakeDispatch& inner_;
    std::function<void()> eachSlice_;
};

// The agent's next store of its settings, held in its write (another writer of the file holds it)
// until the test lets it go.
class HeldStore {
public:
    explicit HeldStore(testing::FakeShell& agent)
        : holder_(shared::Database::open(agent.paths.sharedFolder() / shared::kAppDatabaseFile,
                                         shared::Database::Access::readWrite)
                      .value()) {
        EXPECT_TRUE(holder_->run("BEGIN IMMEDIATE").ok());
        pause_.attachTo(*agent.state->agent.databases.app.load());
    }
    // Whether the store waits now.
    bool waiting() { return pause_.waitUntilWaiting(); }
    void release() {
        EXPECT_TRUE(holder_->run("ROLLBACK").ok());
        pause_.release();
    }

private:
    std::shared_ptr<shared::Database> holder_;
    testing::FirstPauseHeld pause_;
};

// A client's suite that hears of no write: the client learns only what it reads.
class UnheardDefaults final : public platform::UserDefaults {
public:
    explicit UnheardDefaults(platform::UserDefaults& inner) : inner_(inner) {}
    std::optional<Value> value(std::string_view key) const override { return inner_.value(key); }
    std::vector<std::optional<Value>> values(std::span<const std::string_view> keys) const override {
        return inner_.values(keys);
    }

protected:
    platform::Done writeKeys(std::span<const std::string_view> keys, HeldMark* mark,
                             const MarkedKeysChange& change) override {
        if (mark) return inner_.updateKeys(keys, *mark, change);
        return inner_.updateKeys(keys, [&](std::span<std::optional<Value>> values) { return change(values, false); });
    }
    std::unique_ptr<Observation> startObserving(std::string_view, Observer, InitialValue) override {
        return std::make_unique<Observation>();
    }

private:
    platform::UserDefaults& inner_;
};

// Counts the agent's stores of its settings and their failures, as its connection to the settings
// file runs them; for each store, how many writes the suite had seen by then.
class StoreCount {
public:
    explicit StoreCount(testing::FakeShell& agent) {
        auto& defaults = agent.standardDefaults;
        auto database = agent.state->agent.databases.app.load();
        database->setStatementObserver([this, &defaults](std::string_view sql) {
            if (sql.starts_with(kWrite)) writesAtStore_.push_back(defaults.writes().size());
        });
        database->setFailureObserver([this](const shared::SqlError&) { ++failures_; });
    }
    int stores() const { return static_cast<int>(writesAtStore_.size()); }
    int failures() const { return failures_; }
    // The suite's writes made before the last store.
    std::size_t writesBeforeLastStore() const { return writesAtStore_.empty() ? 0 : writesAtStore_.back(); }

private:
    static constexpr std::string_view kWrite = "INSERT OR REPLACE INTO \"settings\"";
    std::vector<std::size_t> writesAtStore_;
    int failures_ = 0;
};

// A client process and an agent sharing one defaults suite.
class CommandRelayTest : public ::testing::Test {
protected:
    CommandRelayTest() {
        agent.openDatabases();
        shared::Settings settings;
        settings.blocks["Work"] = shared::makeDefaultBlock();
        settings.blocks["Work"].enabled = "true";
        settings.blocks["Idle"] = shared::makeDefaultBlock();
        agent.setSettings(settings);
    }

    double runClient(std::vector<std::string> arguments, std::string id = "client-1") {
        arguments.insert(arguments.begin(), "/usr/local/bin/Stillmoor Blocker");
        auto start = agent.clock.now();
        runClientExchange({clientDefaults, loop, agent.clock, out, std::move(id)}, arguments);
        return agent.clock.now().secondsSince(start);
    }

    // Runs what waits on the agent's queues other than the main one: the command queue's work.
    void drainCommandQueue() {
        for (const auto& label : agent.dispatch.queueLabels()) {
            if (label != "main") agent.dispatch.queue(label)->drain();
        }
    }

    std::optional<Value> replies() const { return agent.standardDefaults.value(kCommandReturnArgsKey); }
    // The reply written for `id`; absent while there is none.
    std::optional<std::string> replyTo(const std::string& id) const {
        const auto all = replies();
        if (!all || !all->contains(id) || !(*all)[id].contains("reply")) return std::nullopt;
        return (*all)[id]["reply"].get<std::string>();
    }
    // The number of the first write that held the reply to `id`, in the order of the suite's writes.
    std::size_t replyWritten(const std::string& id) const {
        const auto writes = agent.standardDefaults.writes();
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const auto& value = writes[i].value;
            if (writes[i].key == kCommandReturnArgsKey && value && value->contains(id) &&
                (*value)[id].contains("reply"))
                return i;
        }
        return writes.size();
    }
    std::optional<Value> queue() const { return agent.standardDefaults.value(kCommandArgsKey); }

    // Adds a block locked by a timed lock an hour ahead, "Timed", and a settings password that
    // guards starting blocks alone.
    void addLocks() {
        agent.state->agent.currentSettings.update([](shared::Settings& settings) {
            settings.settings.password = "secret";
            settings.settings.passwordStrict = std::string(shared::kStartingArea);
            settings.blocks["Timed"] = shared::makeDefaultBlock();
            settings.blocks["Timed"].enabled = "true";
            settings.blocks["Timed"].lock = "2026,3,1,14,0";
        });
    }

    // The document in the settings file, read as a start of the agent reads it.
    shared::Settings storedDocument() {
        auto storage = agent.state->agent.storage();
        storage::CurrentSettings reloaded;
        storage::StorageContext reading{storage.paths,  storage.fileSystem, storage.databases, reloaded,
                                        storage.alerts, storage.console,    storage.clock};
        storage::loadSettings(reading);
        return reloaded.copy().value_or(shared::Settings{});
    }

    testing::FakeShell agent;
    platform::FakeUserDefaults clientDefaults{agent.standardDefaults.store()};
    std::ostringstream out;
    // The client's wait lets the agent's queues run, as the agent's own threads would meanwhile.
    ScriptedLoop loop{agent.dispatch, [this] { agent.dispatch.drainAll(); }};
};

TEST_F(CommandRelayTest, ClientPrintsTheReplyAddressedToItAndClearsBothKeys) {
    CommandRelay commands(*agent.state);
    double waited = runClient({"-status", "Work"});
    EXPECT_EQ(out.str(), "Enabled\n\n");
    EXPECT_LT(waited, 1.0);
    EXPECT_FALSE(queue());
    EXPECT_FALSE(replies());
}

TEST_F(CommandRelayTest, EmptyReplyPrintsAnEmptyLine) {
    CommandRelay commands(*agent.state);
    runClient({"-open-blocker"});
    EXPECT_EQ(out.str(), "\n");
}

TEST_F(CommandRelayTest, WithoutAgentTheClientGivesUpAfterFiveSecondsAndTheCommandWaits) {
    EXPECT_TRUE(agent.standardDefaults.set(
        kCommandReturnArgsKey, Value{{"earlier", {{"reply", "stale reply\n"}, {"written", 1772366390.0}}}}));
    double waited = runClient({"-status", "Work"});
    // One line only: the reply of another exchange is not taken for this one's.
    EXPECT_EQ(out.str(), "Stillmoor Blocker isn't responding...\n");
    EXPECT_GE(waited, 5.0);
    auto waiting = commandRequestsOf(queue());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].id, "client-1");
    EXPECT_EQ(waiting[0].arguments.at(1), "-status");

    // An agent that starts later carries it out at the end of its start-up.
    CommandRelay commands(*agent.state);
    EXPECT_FALSE(replies()->contains("client-1"));
    commands.runWaiting();
    agent.dispatch.drainAll();
    EXPECT_EQ((*replies())["client-1"]["reply"], "Enabled\n");
    EXPECT_EQ((*replies())["earlier"]["reply"], "stale reply\n");
    EXPECT_FALSE(queue());
    EXPECT_EQ(agent.dispatch.main().pending(), 0u);
}

// Fifty clients at once keep a slow agent busy for longer than one wait: while it answers the
// others, it is responding.
TEST_F(CommandRelayTest, AClientWaitsItsTurnWhileTheAgentAnswersOthers) {
    const Date start = agent.clock.now();
    int answered = 0;
    ScriptedLoop busy(agent.dispatch, [&] {
        const double elapsed = agent.clock.now().secondsSince(start);
        if (elapsed < 4.0 * (answered + 1)) return;
        ++answered;
        const std::string id = answered < 4 ? "other-" + std::to_string(answered) : "client-1";
        EXPECT_TRUE(agent.standardDefaults.update(kCommandReturnArgsKey, [&](const std::optional<Value>& replies) {
            Value all = replies ? *replies : Value::object();
            all[id] = Value{{"reply", "Enabled\n"}, {"written", agent.clock.now().secondsSince1970()}};
            return std::optional<Value>(all);
        }));
    });
    runClientExchange({clientDefaults, busy, agent.clock, out, "client-1"}, {"", "-status", "Work"});
    EXPECT_EQ(out.str(), "Enabled\n\n");
    EXPECT_GE(agent.clock.now().secondsSince(start), 16.0);
}

// A command that only reads is answered as soon as it is taken, even while a change taken after it
// is held in its store; one taken after that change waits for the change's answer.
TEST_F(CommandRelayTest, ACommandIsAnsweredInTheOrderItCameAndAReadWaitsOnlyForAChangeBeforeIt) {
    CommandRelay commands(*agent.state);
    HeldStore store(agent);
    EXPECT_TRUE(
        clientDefaults.set(kCommandArgsKey, Value::array({request("before", {"", "-status", "Work"}),
                                                          request("add", {"", "-add", "Work", "-web", "a.example"}),
                                                          request("after", {"", "-list-blocks"})})));
    drainCommandQueue();
    auto change = std::async(std::launch::async, [this] { agent.dispatch.main().drain(); });
    ASSERT_TRUE(store.waiting());
    drainCommandQueue();
    EXPECT_EQ(replyTo("before"), "Enabled\n");
    EXPECT_FALSE(replyTo("add"));
    EXPECT_FALSE(replyTo("after"));

    store.release();
    change.get();
    agent.dispatch.drainAll();
    EXPECT_EQ(replyTo("add"), "");
    ASSERT_TRUE(replyTo("after"));
    EXPECT_NE(replyTo("after")->find("Work\n"), std::string::npos);
    EXPECT_LT(replyWritten("before"), replyWritten("add"));
    EXPECT_LT(replyWritten("add"), replyWritten("after"));
}

// While a change is held in its store, each tick of the marks' timer writes its progress mark, from
// a second after it was taken until a minute after; its reply then takes the mark's place.
TEST_F(CommandRelayTest, AChangeHeldInItsStoreIsMarkedAtEveryTickForAMinuteAtMost) {
    CommandRelay commands(*agent.state);
    HeldStore store(agent);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("add", {"", "-add-block", "New"})})));
    drainCommandQueue();
    auto change = std::async(std::launch::async, [this] { agent.dispatch.main().drain(); });
    ASSERT_TRUE(store.waiting());
    std::shared_ptr<platform::FakeTimer> marks;
    for (const auto& timer : agent.dispatch.timers()) {
        if (timer->queueLabel() == kCommandMarkQueueLabel) marks = timer;
    }
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->interval(), kProgressMarkSeconds);
    ASSERT_TRUE(marks->fire());
    EXPECT_FALSE(replies());  // just taken

    for (double since = kProgressMarkSeconds; since < kProgressMarkLimitSeconds; since += kProgressMarkSeconds) {
        agent.clock.advance(kProgressMarkSeconds);
        ASSERT_TRUE(marks->fire());
        EXPECT_EQ((*replies())["add"], (Value{{"written", agent.clock.now().secondsSince1970()}})) << since;
    }
    const Value last = (*replies())["add"];
    agent.clock.advance(kProgressMarkSeconds);
    ASSERT_TRUE(marks->fire());
    EXPECT_EQ((*replies())["add"], last);
    EXPECT_FALSE(marks->isRunning());

    store.release();
    change.get();
    agent.dispatch.drainAll();
    EXPECT_EQ(replyTo("add"), "");
}

// An agent that marks the client's command as being carried out every two seconds, then answers it
// or stops marking it. The client waits as long as the mark is fresh, whether or not it hears of
// the mark's writes, and not much longer; a mark far from its own clock is not fresh.
TEST_F(CommandRelayTest, AClientWaitsWhileItsCommandIsMarkedAndNotLongerOnceTheMarksStop) {
    struct Case {
        const char* what;
        bool heard;
        double marksUntil;
        std::optional<double> replyAt;
        double markAhead;
        std::string printed;
    };
    const std::string taken = std::string(kTakenWithoutReplyLine) + "\n";
    for (const auto& c : {Case{"answered", true, 30, 30.0, 0, "Enabled\n\n"},
                          Case{"answered, the marks unheard", false, 30, 30.0, 0, "Enabled\n\n"},
                          Case{"the marks stop", true, 20, std::nullopt, 0, taken},
                          Case{"the marks stop unheard", false, 20, std::nullopt, 0, taken},
                          Case{"marks an hour ahead, unheard", false, 30, std::nullopt, 3600, taken}}) {
        SCOPED_TRACE(c.what);
        out.str("");
        EXPECT_TRUE(agent.standardDefaults.remove(kCommandReturnArgsKey));
        const Date start = agent.clock.now();
        double nextMark = kProgressMarkSeconds;
        bool replied = false;
        auto write = [&](Value entry) {
            EXPECT_TRUE(agent.standardDefaults.update(kCommandReturnArgsKey, [&](const std::optional<Value>&) {
                return std::optional<Value>(Value{{"client-1", entry}});
            }));
        };
        ScriptedLoop agentAtWork(agent.dispatch, [&] {
            const double since = agent.clock.now().secondsSince(start);
            EXPECT_TRUE(agent.standardDefaults.remove(kCommandArgsKey));  // taken at once
            const double now = agent.clock.now().secondsSince1970();
            if (c.replyAt && since >= *c.replyAt) {
                if (!replied) write(Value{{"reply", "Enabled\n"}, {"written", now}});
                replied = true;
            } else if (since >= nextMark && nextMark <= c.marksUntil) {
                write(Value{{"written", now + c.markAhead}});
                nextMark += kProgressMarkSeconds;
            }
        });
        UnheardDefaults unheard(clientDefaults);
        platform::UserDefaults& defaults = c.heard ? static_cast<platform::UserDefaults&>(clientDefaults) : unheard;
        runClientExchange({defaults, agentAtWork, agent.clock, out, "client-1"}, {"", "-status", "Work"});
        EXPECT_EQ(out.str(), c.printed);
        const double waited = agent.clock.now().secondsSince(start);
        const double lastSign = c.markAhead > 0 ? 0 : c.replyAt.value_or(c.marksUntil);
        EXPECT_GE(waited, lastSign);
        EXPECT_LE(waited, lastSign + kClientWaitSeconds + 1);
    }
}

// Changes queued together share one store: each runs against the document as the changes before it
// left it, judged by the locks and the settings password as they then stand, and a refusal refuses
// that change alone. All are answered in one write once that store is made, and a read queued
// behind them sees them all.
TEST_F(CommandRelayTest, ChangesQueuedTogetherShareOneStoreAndAreAnsweredInOrderAfterIt) {
    addLocks();
    StoreCount count(agent);
    CommandRelay commands(*agent.state);
    EXPECT_TRUE(clientDefaults.set(
        kCommandArgsKey,
        Value::array({request("add", {"", "-add", "Work", "-web", "a.example"}),
                      request("locked", {"", "-stop", "Timed"}), request("password", {"", "-start", "Idle"}),
                      request("new", {"", "-add-block", "New"}),
                      request("into new", {"", "-add", "New", "-web", "b.example"}),
                      request("new again", {"", "-add-block", "New"}), request("read", {"", "-list-blocks"})})));
    agent.dispatch.drainAll();

    const std::map<std::string, std::string> expected = {
        {"add", ""},
        {"locked", "Error: This block is locked and can't be stopped via command line.\n"},
        {"password", std::string(kEditingProtectedReply)},
        {"new", ""},
        {"into new", ""},
        {"new again", "Error: Invalid block name. This block name is already used.\n"}};
    for (const auto& [id, reply] : expected) {
        EXPECT_EQ(replyTo(id), reply) << id;
        EXPECT_EQ(replyWritten(id), replyWritten("add")) << id;
    }
    EXPECT_EQ(count.stores(), 1);
    EXPECT_LT(count.writesBeforeLastStore(), replyWritten("add") + 1);
    ASSERT_TRUE(replyTo("read"));
    EXPECT_NE(replyTo("read")->find("\nNew\n"), std::string::npos);
    EXPECT_LT(replyWritten("add"), replyWritten("read"));

    const auto stored = storedDocument();
    EXPECT_EQ(stored.blocks.at("Work").web.back(), "a.example");
    EXPECT_EQ(stored.blocks.at("New").web, std::vector<std::string>{"b.example"});
    EXPECT_EQ(stored.blocks.at("Timed").enabled, "true");
    EXPECT_EQ(stored.blocks.at("Idle").enabled, agent.state->agent.currentSettings.copy()->blocks.at("Idle").enabled);
    EXPECT_FALSE(queue());
}

// A group's store that fails: each change of it that was made is told so and stays in force, a
// refusal is told as it is; the next store keeps them all.
TEST_F(CommandRelayTest, EachChangeOfAGroupWhoseStoreFailsIsToldSoAndKept) {
    addLocks();
    StoreCount count(agent);
    CommandRelay commands(*agent.state);
    auto& app = agent.state->agent.databases.app;
    const auto writable = app.load();
    auto readOnly = shared::Database::open(writable->file(), shared::Database::Access::readOnly);
    ASSERT_TRUE(readOnly.ok()) << readOnly.reason();
    int failuresBefore = 0;
    readOnly.value()->setFailureObserver([&](const shared::SqlError&) { ++failuresBefore; });
    app.store(readOnly.value());

    EXPECT_TRUE(clientDefaults.set(
        kCommandArgsKey,
        Value::array({request("add", {"", "-add", "Work", "-web", "a.example"}),
                      request("locked", {"", "-stop", "Timed"}), request("new", {"", "-add-block", "New"})})));
    agent.dispatch.drainAll();
    EXPECT_EQ(replyTo("add"), std::string(kNotStoredReply));
    EXPECT_EQ(replyTo("locked"), "Error: This block is locked and can't be stopped via command line.\n");
    EXPECT_EQ(replyTo("new"), std::string(kNotStoredReply));
    // One store was tried for the two.
    EXPECT_EQ(failuresBefore, 1);
    const auto inForce = *agent.state->agent.currentSettings.copy();
    EXPECT_EQ(inForce.blocks.at("Work").web.back(), "a.example");
    EXPECT_TRUE(inForce.blocks.contains("New"));

    app.store(writable);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey,
                                   Value::array({request("later", {"", "-add", "Work", "-web", "c.example"})})));
    agent.dispatch.drainAll();
    EXPECT_EQ(replyTo("later"), "");
    EXPECT_EQ(count.stores(), 1);
    const auto stored = storedDocument();
    const auto& web = stored.blocks.at("Work").web;
    EXPECT_EQ(std::vector<std::string>(web.end() - 2, web.end()), (std::vector<std::string>{"a.example", "c.example"}));
    EXPECT_TRUE(stored.blocks.contains("New"));
}

// Where a group ends: at a command that only reads (answered from the command queue once the
// changes before it are), at "-open-blocker", which runs alone, and after the largest group.
TEST_F(CommandRelayTest, AGroupEndsAtAReadAtOpenBlockerAndAtItsLargestSize) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> commands;
        int stores;
    };
    const std::vector<std::string> add = {"", "-add", "Work", "-web"};
    auto adds = [&](std::size_t count) {
        std::vector<std::vector<std::string>> commands;
        for (std::size_t i = 0; i < count; ++i) {
            commands.push_back(add);
            commands.back().push_back("site" + std::to_string(i) + ".example");
        }
        return commands;
    };
    auto around = [&](std::vector<std::string> middle) {
        auto commands = adds(4);
        commands.insert(commands.begin() + 2, std::move(middle));
        return commands;
    };
    for (const auto& c : {Case{"changes alone", adds(4), 1}, Case{"a read between", around({"", "-status", "Work"}), 2},
                          Case{"an unknown option between", around({"", "-nonsense"}), 2},
                          Case{"the window between", around({"", "-open-blocker"}), 2},
                          Case{"a toggle between", around({"", "-toggle", "Idle"}), 1},
                          Case{"more than the largest group", adds(kLargestCommandGroup + 1), 2}}) {
        SCOPED_TRACE(c.what);
        testing::FakeShell fresh;
        fresh.openDatabases();
        fresh.setSettings(*agent.state->agent.currentSettings.copy());
        StoreCount count(fresh);
        CommandRelay commands(*fresh.state);
        Value queued = Value::array();
        for (std::size_t i = 0; i < c.commands.size(); ++i)
            queued.push_back(request("r" + std::to_string(i), c.commands[i]));
        EXPECT_TRUE(fresh.standardDefaults.set(kCommandArgsKey, queued));
        fresh.dispatch.drainAll();
        const auto replies = fresh.standardDefaults.value(kCommandReturnArgsKey);
        ASSERT_TRUE(replies);
        EXPECT_EQ(replies->size(), c.commands.size());
        EXPECT_EQ(count.stores(), c.stores);
        EXPECT_EQ(fresh.state->agent.currentSettings.copy()->blocks.at("Work").web.size(),
                  agent.state->agent.currentSettings.copy()->blocks.at("Work").web.size() +
                      std::count_if(c.commands.begin(), c.commands.end(),
                                    [](const auto& command) { return command[1] == "-add"; }));
    }
}

TEST_F(CommandRelayTest, RequestsQueuedTogetherRunOnceEachInOrderAndGetTheirOwnReplies) {
    CommandRelay commands(*agent.state);
    EXPECT_TRUE(clientDefaults.set(
        kCommandArgsKey, Value::array({request("a", {"", "-add-block", "New"}), request("b", {"", "-add-block", "New"}),
                                       request("c", {"", "-status", "Idle"})})));
    EXPECT_FALSE(replies());
    agent.dispatch.drainAll();

    // "b" came after "a": the name was taken by then.
    EXPECT_EQ((*replies())["a"]["reply"], "");
    EXPECT_EQ((*replies())["b"]["reply"], "Error: Invalid block name. This block name is already used.\n");
    EXPECT_EQ((*replies())["c"]["reply"], "Disabled\n");
    EXPECT_FALSE(queue());

    // Each client takes its own reply, whatever the others do.
    runClient({"-status", "Work"}, "d");
    EXPECT_EQ(out.str(), "Enabled\n\n");
    EXPECT_EQ(replies()->size(), 3u);
    EXPECT_FALSE(replies()->contains("d"));
}

// As on a full disk: a request the agent cannot take off the queue does not run, and waits there;
// once the queue can be written (here at the agent's next start) it runs, once, however often the
// agent starts again.
TEST_F(CommandRelayTest, ARequestThatCannotBeTakenOffTheQueueWaitsAndLaterRunsOnce) {
    auto commands = std::make_unique<CommandRelay>(*agent.state);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("a", {"", "-add-block", "New"})})));
    agent.standardDefaults.setWritesFail(true, "No space left on device");
    agent.dispatch.drainAll();
    EXPECT_FALSE(agent.state->agent.currentSettings.copy()->blocks.contains("New"));
    EXPECT_EQ(commandRequestsOf(queue()).size(), 1u);
    EXPECT_EQ(agent.console.str(),
              "Error taking the commands off their queue: the user defaults could not be written (No space left on "
              "device), so they did not run.\n");

    agent.standardDefaults.setWritesFail(false);
    for (int start = 0; start < 2; ++start) {
        commands.reset();
        commands = std::make_unique<CommandRelay>(*agent.state);
        commands->runWaiting();
        agent.dispatch.drainAll();
        // Had "a" run twice, its reply would say that the name is taken.
        EXPECT_EQ((*replies())["a"]["reply"], "") << start;
        EXPECT_FALSE(queue()) << start;
    }
    EXPECT_TRUE(agent.state->agent.currentSettings.copy()->blocks.contains("New"));
}

// A reply that cannot be written (a full disk): the command has run, once; the client says that the
// agent took it and may have carried it out, and no later start of the agent runs it again.
TEST_F(CommandRelayTest, ACommandWhoseReplyCannotBeWrittenRanOnceAndTheClientSaysItWasTaken) {
    auto commands = std::make_unique<CommandRelay>(*agent.state);
    agent.standardDefaults.setWritesOfKeyFail(kCommandReturnArgsKey, true, "Disk quota exceeded");
    double waited = runClient({"-add-block", "New"});
    EXPECT_EQ(out.str(), std::string(kTakenWithoutReplyLine) + "\n");
    EXPECT_GE(waited, kClientWaitSeconds);
    EXPECT_TRUE(agent.state->agent.currentSettings.copy()->blocks.contains("New"));
    EXPECT_FALSE(queue());
    EXPECT_EQ(agent.console.str(),
              "Error writing the replies to the command line (Disk quota exceeded): the commands ran, and are not run "
              "again.\n");

    agent.standardDefaults.setWritesOfKeyFail(kCommandReturnArgsKey, false);
    commands.reset();
    commands = std::make_unique<CommandRelay>(*agent.state);
    commands->runWaiting();
    agent.dispatch.drainAll();
    EXPECT_FALSE(replies());
}

TEST_F(CommandRelayTest, RepliesNoClientTookAreDroppedOnceTheyAreOld) {
    CommandRelay commands(*agent.state);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("gone", {"", "-status", "Work"})})));
    agent.dispatch.drainAll();
    agent.clock.advance(kUntakenReplySeconds - 1);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("recent", {"", "-status", "Work"})})));
    agent.dispatch.drainAll();
    EXPECT_TRUE(replies()->contains("gone"));

    agent.clock.advance(2);
    EXPECT_TRUE(clientDefaults.set(kCommandArgsKey, Value::array({request("new", {"", "-status", "Idle"})})));
    agent.dispatch.drainAll();
    EXPECT_FALSE(replies()->contains("gone"));
    EXPECT_TRUE(replies()->contains("recent"));
    EXPECT_TRUE(replies()->contains("new"));
}

TEST_F(CommandRelayTest, EntriesThatAreNoRequestsAreLeftAlone) {
    for (const Value& value : {Value("-status"), Value::array({"", "-status", "Work"}),
                               Value::array({Value::object(), Value{{"arguments", {"", "-status", "Work"}}}}),
                               Value::array({Value{{"id", 1}, {"arguments", {"", "-status", "Work"}}}})}) {
        EXPECT_TRUE(agent.standardDefaults.set(kCommandArgsKey, value));
        CommandRelay commands(*agent.state);
        commands.runWaiting();
        agent.dispatch.drainAll();
        EXPECT_EQ(queue(), value);
        EXPECT_FALSE(replies());
    }
}

TEST_F(CommandRelayTest, ArgumentsThatAreNoTextAreRefusedByTheClient) {
    CommandRelay commands(*agent.state);
    // Two different passwords that the store would carry as the same replacement characters.
    runClient({"-start", "Work", "-password", "\xff\xfe"});
    EXPECT_EQ(out.str(), std::string(kNotTextLine) + "\n");
    EXPECT_FALSE(queue());
    EXPECT_TRUE(agent.standardDefaults.writes().empty());
}

TEST_F(CommandRelayTest, AClientThatCannotWriteItsRequestSaysSoAtOnce) {
    CommandRelay commands(*agent.state);
    clientDefaults.setWritesFail(true, "Read-only file system");
    double waited = runClient({"-status", "Work"});
    EXPECT_EQ(out.str(),
              "Error: The command could not be handed to the agent: the user defaults could not be written (Read-only "
              "file system).\n");
    EXPECT_LT(waited, kClientWaitSeconds);
}

}  // namespace
}  // namespace stillmoor::shell
