#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/poll.h"

namespace stillmoor::testing {

// Debian's Chromium without a display, driven through the DevTools protocol over a socket pair
// (no port is opened). Each browser has a fresh profile in its own folder; it is closed, and killed if need
// be, when destroyed.
class HeadlessBrowser {
public:
    static constexpr const char* kExecutable = "/usr/bin/chromium";
    // The reason tests give when they skip for want of the browser.
    static constexpr const char* kMissing =
        "chromium is not installed at /usr/bin/chromium (scripts/setup.sh installs it)";

    static bool installed();

    // Absent when the browser does not start or does not answer; its output goes to `log`.
    static std::unique_ptr<HeadlessBrowser> start(const std::filesystem::path& profile,
                                                  const std::filesystem::path& log);
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Opens `url` in a new tab; the tab's session for the calls below.
    std::optional<std::string> open(const std::string& url);

    // The value of `expression` in the tab (a promise awaited), as JSON; absent when it throws or
    // no answer comes within `deadline`.
    std::optional<nlohmann::json> evaluate(const std::string& session, const std::string& expression,
                                           std::chrono::milliseconds deadline = kPatience);

    // Asks `expression` again and again until it is true; false when it never was within `deadline`.
    bool waitFor(const std::string& session, const std::string& expression,
                 std::chrono::milliseconds deadline = kPatience);

    // The user's actions on the element `selector` finds in the tab; false when there is none.
    bool click(const std::string& session, const std::string& selector);
    // Puts `text` into a field and reports the input, as typing does.
    bool fill(const std::string& session, const std::string& selector, const std::string& text);
    bool submit(const std::string& session, const std::string& formSelector);

    // The tab as a PNG image, written to `file`.
    bool screenshot(const std::string& session, const std::filesystem::path& file);

    // Every process of the browser stops where it is, reading nothing, as a machine too busy to
    // run it; and goes on again. No call above is answered while it is stopped.
    bool stop();
    bool resume();

    // Sends one protocol command and waits for its answer's "result"; absent on an error or no
    // answer within `deadline`.
    std::optional<nlohmann::json> call(const std::string& method, const nlohmann::json& params,
                                       const std::string& session = "", std::chrono::milliseconds deadline = kPatience);

private:
    HeadlessBrowser() = default;
    bool send(const nlohmann::json& message);
    std::optional<nlohmann::json> receive(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<ChildProcess> process_;
    int socket_ = -1;
    int nextId_ = 1;
    std::string buffer_;
};

// A JavaScript string literal of `text`, for building expressions.
std::string javaScriptLiteral(const std::string& text);

}  // namespace stillmoor::testing
