/*
 * Drives a headless browser over its remote-debugging pipe for tests. start launches it with one
 * end of a Unix socket pair as descriptors 3 and 4, then checks the link with Browser.getVersion.
 * call sends a numbered JSON command and reads NUL-ended messages until the answer with that id
 * arrives. open, evaluate, and the helpers built on evaluate, work through a page session. stop
 * and resume signal the browser's process group. The destructor resumes, asks the browser to
 * close, then releases the process and the socket.
 */
#include "tests/support/headless_browser.h"

#include "tests/support/socket_send.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace stillmoor::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Each alphabet character adds 6 bits, and a byte is emitted whenever 8 or more are pending;
// characters outside the alphabet are skipped. Example "TQ==": T=19 and Q=16 make value 1232 with
// 12 bits, giving one byte 1232>>4=77; the last 4 bits are dropped.
std::string decodedBase64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        const auto index = kAlphabet.find(c);
        if (index == std::string::npos) continue;  // padding
        value = (value << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xff);
        }
    }
    return bytes;
}

}  // namespace

// JSON serialization yields a double-quoted, escaped string that is also a script literal; invalid
// UTF-8 is replaced rather than thrown on.
std::string javaScriptLiteral(const std::string& text) {
    auto literal = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    // JSON leaves these as they are; older script engines end a line at them.
    for (const auto& [raw, escaped] :
         {std::pair<std::string, std::string>{"\u2028", "\\u2028"}, {"\u2029", "\\u2029"}}) {
        // The search restarts after the inserted escape, so it is never rescanned.
        for (auto at = literal.find(raw); at != std::string::npos; at = literal.find(raw, at + escaped.size()))
            literal.replace(at, raw.size(), escaped);
    }
    return literal;
}

// True only when the executable exists and this process may run it.
bool HeadlessBrowser::installed() { return ::access(kExecutable, X_OK) == 0; }

std::unique_ptr<HeadlessBrowser> HeadlessBrowser::start(const std::filesystem::path& profile,
                                                        const std::filesystem::path& log) {
    std::filesystem::create_directories(profile);
    // One socket carries both directions: unlike a pipe, writing to it after the browser died
    // fails instead of ending the test with SIGPIPE. Both ends sit above the numbers the browser
    // receives them under, so that neither is overwritten while the other is handed over.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    const int ours = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    const int theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[0]);
    ::close(ends[1]);
    if (ours < 0 || theirs < 0) {
        if (ours >= 0) ::close(ours);
        if (theirs >= 0) ::close(theirs);
        return nullptr;
    }
    std::unique_ptr<HeadlessBrowser> browser(new HeadlessBrowser());
    browser->socket_ = ours;
    // The browser reads commands from descriptor 3 and writes answers to descriptor 4; its home is
    // the profile's folder, never the tester's. Its renderers and helpers share its process group,
    // which is ended with it whatever happens.
    ChildExtras extras{{{theirs, 3}, {theirs, 4}}, true};
    browser->process_ = std::make_unique<ChildProcess>(
        kExecutable,
        std::vector<std::string>{"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                                 "--disable-component-update", "--disable-sync", "--no-first-run",
                                 "--user-data-dir=" + (profile / "chromium").string(), "--remote-debugging-pipe",
                                 "about:blank"},
        std::map<std::string, std::string>{{"HOME", profile.string()}}, log, std::filesystem::path(), extras);
    ::close(theirs);
    // Returning null destroys the browser here, and its destructor then closes the socket and ends
    // the process.
    if (!browser->process_->started() || !browser->call("Browser.getVersion", json::object())) return nullptr;
    return browser;
}

HeadlessBrowser::~HeadlessBrowser() {
    // A browser a test left stopped could neither close nor be waited for.
    resume();
    // A browser asked to close leaves its profile whole; one that does not is killed.
    if (process_ && process_->started() && send({{"id", nextId_++}, {"method", "Browser.close"}})) {
        process_->waitForExit(std::chrono::seconds(10));
    }
    process_.reset();
    if (socket_ >= 0) ::close(socket_);
}

// Each pipe message is framed by a trailing NUL. sendAll fails on a dead browser's socket instead
// of raising SIGPIPE.
bool HeadlessBrowser::send(const json& message) {
    auto text = message.dump();
    text.push_back('\0');
    return sendAll(socket_, text);
}

std::optional<json> HeadlessBrowser::receive(Clock::time_point deadline) {
    for (;;) {
        // Whole messages already buffered are handled before reading more; a frame that does not
        // parse is dropped.
        if (const auto end = buffer_.find('\0'); end != std::string::npos) {
            auto message = json::parse(buffer_.substr(0, end), nullptr, false);
            buffer_.erase(0, end + 1);
            if (!message.is_discarded()) return message;
            continue;
        }
        // Recomputed on each pass, so a poll that times out or is interrupted loops back to this
        // deadline check.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[65536];
        const auto n = ::recv(socket_, chunk, sizeof chunk, 0);
        // Zero means the browser closed its end; an error also ends the wait.
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<json> HeadlessBrowser::call(const std::string& method, const json& params, const std::string& session,
                                          std::chrono::milliseconds deadline) {
    const int id = nextId_++;
    json message = {{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    if (!send(message)) return std::nullopt;
    const auto end = Clock::now() + deadline;
    for (;;) {
        auto answer = receive(end);
        if (!answer) return std::nullopt;
        // Events carry no id and read as 0; ids only grow, so a late answer to an earlier
        // timed-out call is skipped too.
        if (answer->value("id", 0) != id) continue;  // an event, or a late answer
        // An error answer gives the same nullopt as a timeout.
        if (answer->contains("error")) return std::nullopt;
        return (*answer)["result"];
    }
}

std::optional<std::string> HeadlessBrowser::open(const std::string& url) {
    auto target = call("Target.createTarget", {{"url", url}});
    if (!target) return std::nullopt;
    // flatten makes the page's commands travel on this same connection, tagged with the sessionId
    // that call adds.
    auto attached = call("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}});
    if (!attached) return std::nullopt;
    return (*attached)["sessionId"].get<std::string>();
}

std::optional<json> HeadlessBrowser::evaluate(const std::string& session, const std::string& expression,
                                              std::chrono::milliseconds deadline) {
    auto result =
        call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session,
             deadline);
    // A thrown exception or rejected promise gives nullopt; a result without "value", such as
    // undefined, becomes JSON null.
    if (!result || result->contains("exceptionDetails")) return std::nullopt;
    const auto& value = (*result)["result"];
    return value.contains("value") ? value["value"] : json(nullptr);
}

bool HeadlessBrowser::waitFor(const std::string& session, const std::string& expression,
                              std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        // Boolean makes any truthy value count. Each evaluate uses its own default deadline, and
        // `end` is checked only between tries.
        auto value = evaluate(session, "Boolean(" + expression + ")");
        if (value && *value == true) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool HeadlessBrowser::click(const std::string& session, const std::string& selector) {
    // The selector enters the script as a quoted literal, so quotes in it cannot break the
    // expression; no match gives false.
    return evaluate(session, "(() => { const element = document.querySelector(" + javaScriptLiteral(selector) +
                                 "); if (!element) return false; element.click(); return true; })()") == json(true);
}

bool HeadlessBrowser::fill(const std::string& session, const std::string& selector, const std::string& text) {
    // Setting value from script fires no event, so a bubbling input event is sent for listeners to
    // see the change.
    return evaluate(session, "(() => { const field = document.querySelector(" + javaScriptLiteral(selector) +
                                 "); if (!field) return false; field.value = " + javaScriptLiteral(text) +
                                 "; field.dispatchEvent(new Event('input', {bubbles: true})); return true; })()") ==
           json(true);
}

bool HeadlessBrowser::submit(const std::string& session, const std::string& formSelector) {
    // requestSubmit runs form validation and fires the submit event, unlike form.submit().
    return evaluate(session, "(() => { const form = document.querySelector(" + javaScriptLiteral(formSelector) +
                                 "); if (!form) return false; form.requestSubmit(); return true; })()") == json(true);
}

// A negative pid signals the whole process group, so renderers and helpers stop as well.
bool HeadlessBrowser::stop() { return process_ && process_->started() && ::kill(-process_->pid(), SIGSTOP) == 0; }

bool HeadlessBrowser::resume() { return process_ && process_->started() && ::kill(-process_->pid(), SIGCONT) == 0; }

bool HeadlessBrowser::screenshot(const std::string& session, const std::filesystem::path& file) {
    // The image comes back base64-encoded in "data".
    auto shot = call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}}, session);
    if (!shot || !(*shot)["data"].is_string()) return false;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << decodedBase64((*shot)["data"].get<std::string>());
    // The stream's state reports a failed open or write.
    return static_cast<bool>(out);
}

}  // namespace stillmoor::testing
