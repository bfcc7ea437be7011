#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_browser.h"
#include "tests/support/local_http_server.h"
#include "tests/support/temp_root.h"

// The real agent on a stored document in a fresh root, and its settings page in a tab of headless
// Chromium, for the benchmarks that measure the page as a user meets it. The page counts the bytes
// it posts and receives and keeps the longest task it ran (`window.__pageBench`).
namespace stillmoor::bench {

// What a save or an import on a busy machine may take before the figure means nothing.
inline constexpr std::chrono::minutes kPageDeadline{5};

// Whether the status line says more than that the page is at work or its save on its way.
inline constexpr const char* kPageAnswered =
    "(() => { const said = document.getElementById('status').textContent; return said !== '' && "
    "!said.endsWith('\\u2026') && !said.includes('on its way'); })()";

[[noreturn]] void failPageBench(const std::string& what);

class AgentPage {
public:
    // Stores `document`, writes `files` (name in the user's home, bytes), starts the agent and opens
    // its page, waiting until the page lists the document's blocks.
    AgentPage(const shared::Settings& document, const std::map<std::string, std::string>& files);
    ~AgentPage();
    AgentPage(const AgentPage&) = delete;
    AgentPage& operator=(const AgentPage&) = delete;

    // The milliseconds from the page's navigation to the blocks being listed, and the longest task
    // meanwhile: {ms, longest}.
    const nlohmann::json& opening() const { return opening_; }

    // Runs `action` in the page, then waits until `done` (an expression) is true; the figures counted
    // meanwhile: {ms, said (the status line), sent, received, longest}.
    nlohmann::json measure(const std::string& action, const std::string& done);

    void run(const std::string& script);
    bool waitFor(const std::string& expression, std::chrono::milliseconds deadline = kPageDeadline);
    nlohmann::json evaluate(const std::string& expression);

    // Opens the block `name` in the editor.
    void openBlock(const std::string& name);
    // Clicks `button`, then chooses the file `name` in the chooser that opens, without confirming.
    void pickFile(const std::string& button, const std::string& name);

private:
    std::map<std::string, std::string> environment() const;

    testing::TempRoot root_;
    testing::RefusingPort noUpdateSite_;
    std::unique_ptr<testing::ChildProcess> agent_;
    std::unique_ptr<testing::HeadlessBrowser> browser_;
    std::string session_;
    nlohmann::json opening_;
};

// Nine blocks as a month of use leaves them, with `sites` websites of `siteBytes` bytes spread over
// the first eight; the ninth, "Block 9", holds one.
shared::Settings monthsDocument(int sites, std::size_t siteBytes);

// `lines` website lines of `lineBytes` bytes each with its line break, numbered after `prefix`.
std::string listFile(const std::string& prefix, int lines, std::size_t lineBytes);

}  // namespace stillmoor::bench
