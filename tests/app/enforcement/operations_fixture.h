#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/operation_context.h"
#include "app/engine/operation_outcome.h"
#include "app/storage/database_files.h"
#include "app/storage/schema.h"
#include "platform/notifier.h"
#include "shared/settings.h"
#include "shared/stored_settings_value.h"
#include "tests/support/decoded_settings.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::enforcement {

// The tests' now (Sunday 1 March 2026, 13:00 in the stamps' minutes), a start long before it, and
// locks and breaks as a block holds them while they run and while they wait.
inline constexpr const char* kNowStamp = "2026,3,1,13,0";
inline constexpr const char* kLongAgoStamp = "2020,1,1,0,0";
inline constexpr const char* kRunningDelay = "delay,5,m,15,delay,2026,3,1,13,20,0";
inline constexpr const char* kRunningRandomText = "randomText,a,5,b,break,2026,3,1,13,10,0,x,y,z";
inline constexpr const char* kIdleRandomText = "randomText,a,5,b,none,0,0,0,0,0,0,x,y,z";

// Notes, for every notification, whether the engine had run since the operation began.
class OrderNotifier final : public platform::Notifier {
public:
    struct Posted {
        std::string title;
        std::string body;
        bool afterEngineRun = false;
        bool operator==(const Posted&) const = default;
    };

    void post(const std::string& title, const std::string& body) override {
        posted.push_back({title, body, state->outputs.current() != outputsBefore});
    }

    agent::AgentState* state = nullptr;
    std::shared_ptr<const agent::EngineOutputs> outputsBefore;
    std::vector<Posted> posted;
};

// What one operation did around its change of the settings.
// Whether an operation was carried out and what it changed (if anything) stored.
inline bool carriedOutAndStored(const engine::OperationOutcome& outcome) { return outcome.isDone(); }

// The lock guard's refusal of an operation; absent when it was carried out.
inline std::optional<std::string> refusalOf(const engine::OperationOutcome& outcome) {
    if (!outcome.isRefused()) return std::nullopt;
    return outcome.refusal();
}

struct Observed {
    bool saved = false;      // the stored document is the current one
    bool engineRan = false;  // fresh outputs were published
    int refreshes = 0;       // settings-page refreshes run from the main queue
    std::vector<OrderNotifier::Posted> posted;
};

// A fake agent on real database files, with its notifications ordered against the engine run.
class OperationsTest : public ::testing::Test {
protected:
    explicit OperationsTest(Date now = Date::fromSecondsSince1970(1772366440))  // Sun 1 Mar 2026, 13:00:40 Berlin
        : agent_(now) {
        auto& a = agent_;
        a.state = std::make_unique<agent::AgentState>(a.platformServices({.notifier = &notifier_}));
        notifier_.state = a.state.get();
        a.root.makeSharedFolder();
        auto context = a.state->storage();
        storage::createAndOpenDatabases(context);
        storage::createTables(context);
        a.state->window.refreshSettings = [this] { ++refreshes_; };
    }

    agent::AgentState& state() { return *agent_.state; }
    engine::OperationContext operations() { return engine::operationContext(state()); }

    void setBlocks(std::map<std::string, shared::Block> blocks, shared::SubSettings sub = {}) {
        shared::Settings settings;
        settings.blocks = std::move(blocks);
        settings.settings = std::move(sub);
        agent_.setSettings(std::move(settings));
    }

    std::optional<shared::Block> block(const std::string& name) {
        auto settings = state().currentSettings.copy();
        if (!settings || !settings->blocks.contains(name)) return std::nullopt;
        return settings->blocks.at(name);
    }

    std::optional<shared::Settings> stored() {
        auto database = state().databases.app.load();
        if (!database) return std::nullopt;
        auto value = database->run("SELECT value FROM settings WHERE key = ?", {std::string("settings")}).scalar();
        const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
        if (!text) return std::nullopt;
        auto json = shared::readStoredSettingsValue(*text);
        return json ? testing::decodedSettings(*json) : std::nullopt;
    }

    Observed observe(const std::function<void()>& operation) {
        auto before = state().outputs.current();
        notifier_.outputsBefore = before;
        notifier_.posted.clear();
        refreshes_ = 0;
        operation();
        agent_.dispatch.main().drain();
        Observed observed;
        observed.saved = stored() == state().currentSettings.copy();
        observed.engineRan = state().outputs.current() != before;
        observed.refreshes = refreshes_;
        observed.posted = notifier_.posted;
        return observed;
    }

    testing::FakeAgent agent_;
    OrderNotifier notifier_;
    int refreshes_ = 0;
};

}  // namespace stillmoor::enforcement
