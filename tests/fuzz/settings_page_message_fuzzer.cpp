#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/storage/database_files.h"
#include "app/storage/migrations.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "app/storage/storage_context.h"
#include "app/ui/window_controller.h"
#include "shared/database.h"
#include "shared/usage_minute_stamp.h"
#include "tests/app/ui/page_calls.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_agent.h"
#include "tests/support/fake_window.h"

namespace stillmoor {
namespace {

constexpr Date kNow = Date::fromSecondsSince1970(fuzz::kNowSeconds);

// A week of use and blocked visits by two accounts, so the charts have series to build.
void addAWeekOfStatistics(storage::Databases& databases) {
    auto browser = databases.browser.load();
    auto helper = databases.helper.load();
    for (int day = 0; day < 7; ++day) {
        const shared::SqlValue stamp = shared::minuteStamp(kNow.plusSeconds(-86400.0 * day));
        (void)browser->run("INSERT INTO stats VALUES (?, 'news.example', 600, 'tester')", {stamp});
        (void)browser->run("INSERT INTO stats VALUES (?, 'video.example', 1200, 'guest')", {stamp});
        (void)browser->run("INSERT INTO statsBlocked VALUES (?, 'news.example', 'tester')", {stamp});
        (void)helper->run("INSERT INTO statsApp VALUES (?, 'com.example.mail', 300, 'tester')", {stamp});
        (void)helper->run("INSERT INTO statsBlocked VALUES (?, 'com.example.chess', 'tester')", {stamp});
        (void)helper->run("INSERT INTO statsBlockedTime VALUES (?, 0.0, 60, 'tester')", {stamp});
    }
}

// The database files of an installation in use, holding the default document, by name. Making
// them is most of a window's cost, so they are made once and every input starts from their bytes.
const std::map<std::string, std::string>& installationFiles() {
    static const auto files = [] {
        testing::FakeAgent agent(kNow);
        const auto folder = agent.root.makeSharedFolder();
        auto storage = agent.state->storage();
        storage::createAndOpenDatabases(storage);
        storage::createTables(storage);
        storage::migrateDatabases(storage, agent.standardDefaults, agent.clock);
        storage::resetSettings(storage);
        addAWeekOfStatistics(storage.databases);
        // The last connection to close folds its log into the file.
        for (auto* handle : {&storage.databases.app, &storage.databases.helper, &storage.databases.browser})
            handle->store(nullptr);
        std::map<std::string, std::string> bytes;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            bytes[entry.path().filename().string()] = {std::istreambuf_iterator<char>(file), {}};
        }
        return bytes;
    }();
    return files;
}

// An agent over real database files in a temporary root holding the default document, and the
// settings window loaded on fakes, as the window's tests have them. Every panel the page opens is
// answered at once with the one file in the root's desktop folder, so exports write there and
// imports and pickers read it back.
class Window : testing::FakeWindowServices {
public:
    Window() : agent(kNow) {
        const auto shared = agent.root.makeSharedFolder();
        for (const auto& [name, bytes] : installationFiles()) std::ofstream(shared / name, std::ios::binary) << bytes;
        auto storage = agent.state->storage();
        storage::createAndOpenDatabases(storage);
        // Nothing of a run has to outlast it: the writes need not wait for the disk.
        for (auto* handle : {&storage.databases.app, &storage.databases.helper, &storage.databases.browser}) {
            if (auto database = handle->load())
                (void)database->run("PRAGMA synchronous = OFF");  // only speed is at stake
        }
        storage::loadSettings(storage);
        home = agent.paths.home();
        desktop = home / "Desktop";
        applications = agent.paths.resolve("/Applications");
        for (const auto& folder : {home, desktop, applications}) std::filesystem::create_directories(folder);
        file = desktop / "chosen.txt";

        browsers.buildBrowserList = [] { return std::string(R"([{"name":"chrome","installed":"true"}])"); };
        browsers.installBrowserExtension = [](const std::string&) {};
        browsers.refreshBrowser = [](const std::string&) {};
        browsers.openChromeDownloadPage = [] {};
        browsers.openFirefoxDownloadPage = [] {};
        window = std::make_unique<ui::WindowController>(
            *agent.state, services(),
            ui::ShellLinks{justInstalled, home, desktop, applications, [](const std::string&) {}, browsers});
        web.clearEvaluations();
    }

    // Posts one message and answers what it opens; every script it makes the page run must be an
    // answer to this message's promise, its arguments JSON values and nothing else.
    void post(const std::string& name, const std::string& body) {
        web.post(name, body);
        for (; openAnswered < panels.openPanels().size(); ++openAnswered) {
            panels.answerOpenPanel(openAnswered, {platform::PanelResponse::ok, {file}});
        }
        for (; saveAnswered < panels.savePanels().size(); ++saveAnswered) {
            panels.answerSavePanel(saveAnswered, {platform::PanelResponse::ok, file});
        }
        agent.dispatch.drainAll();

        const auto scripts = web.scripts();
        web.clearEvaluations();
        if (scripts.empty()) return;
        const auto posted = nlohmann::json::parse(body, nullptr, false);
        const auto promise = posted.is_object() ? posted.find("promiseId") : posted.end();
        for (const auto& script : scripts) {
            const auto answer = testing::resolution(script);
            if (!answer || promise == posted.end() || !promise->is_string() ||
                answer->promiseId != promise->get<std::string>())
                std::abort();
        }
    }

private:
    testing::FakeAgent agent;
    std::atomic<bool> justInstalled{false};
    std::filesystem::path home, desktop, applications, file;
    ui::BrowserActions browsers;
    std::unique_ptr<ui::WindowController> window;
    std::size_t openAnswered = 0;
    std::size_t saveAnswered = 0;
};

}  // namespace
}  // namespace stillmoor

// The settings page's script messages as the window's bridge receives them: each line of the input
// is one message, its name up to the first space and its body (JSON text, as the page posts it)
// after it. A fresh window takes each input, so what one input stores cannot change the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    Window window;
    std::string_view rest = fuzz::text(data, size);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const auto space = line.find(' ');
        const std::string_view body = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        window.post(std::string(line.substr(0, space)), std::string(body));
    }
    return 0;
}
