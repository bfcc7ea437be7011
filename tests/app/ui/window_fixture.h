#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/storage/database_files.h"
#include "app/storage/migrations.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "app/ui/window_controller.h"
#include "shared/stored_settings_value.h"
#include "tests/app/ui/page_calls.h"
#include "tests/support/fake_agent.h"
#include "tests/support/fake_window.h"

namespace stillmoor::ui {

// A fake agent over real database files holding the default document, and the settings window's
// platform pieces as fakes (which outlive the window). The window is loaded by the test
// (loadWindow), after it has set up what the load reads. The clock stands at Sunday 1 March 2026,
// 13:00:00 in Berlin.
class WindowTest : public ::testing::Test, protected testing::FakeWindowServices {
protected:
    WindowTest() {
        agent.root.makeSharedFolder();
        auto storage = agent.state->storage();
        storage::createAndOpenDatabases(storage);
        storage::createTables(storage);
        storage::migrateDatabases(storage, agent.standardDefaults, agent.clock);
        storage::resetSettings(storage);
        home = agent.paths.home();
        desktop = home / "Desktop";
        applications = agent.paths.resolve("/Applications");
        for (const auto& folder : {home, desktop, applications}) std::filesystem::create_directories(folder);
    }

    ShellLinks links() {
        return {
            justInstalled, home, desktop, applications, [this](const std::string& text) { toolTips.push_back(text); },
            browsers};
    }
    void loadWindow() { window = std::make_unique<WindowController>(*agent.state, services(), links()); }
    ViewController& view() { return window->viewController(); }

    // What the page posts: the body as an object of texts.
    void post(const std::string& name, const nlohmann::json& body = nlohmann::json::object()) {
        EXPECT_TRUE(web.post(name, body.dump())) << name;
    }
    // The scripts evaluated since the last call.
    std::vector<std::string> takeScripts() {
        auto scripts = web.scripts();
        web.clearEvaluations();
        return scripts;
    }
    // The single answer evaluated since the last call; absent when there was none or another script.
    std::optional<testing::Resolution> takeAnswer() {
        auto scripts = takeScripts();
        if (scripts.size() != 1) return std::nullopt;
        return testing::resolution(scripts.front());
    }

    // The stored settings row, decoded to its JSON document.
    nlohmann::json storedDocument() {
        auto result = storage::selectSettingsRow(*agent.state->databases.app.load());
        if (!result.ok() || result->empty()) return nullptr;
        auto text = shared::readStoredSettingsValue(std::get<std::string>(result->front().front()));
        return text ? nlohmann::json::parse(*text) : nullptr;
    }
    std::uint64_t engineRuns() const { return agent.state->outputs.publications(); }

    testing::FakeAgent agent;
    std::atomic<bool> justInstalled{false};
    std::filesystem::path home, desktop, applications;
    BrowserActions browsers;
    std::vector<std::string> toolTips;
    std::unique_ptr<WindowController> window;
};

}  // namespace stillmoor::ui
