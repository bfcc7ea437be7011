#include "platform/page_host.h"

#include <httplib.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/linux/page_chooser.h"
#include "platform/linux/page_files.h"
#include "platform/linux/page_shim.h"

namespace stillmoor::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kLoopback = "127.0.0.1";
// Enough for the largest import the page hands over.
constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;
constexpr std::size_t kTokenBytes = 16;
// How long an idle event stream waits before it proves the page is still there.
constexpr auto kStreamCheckInterval = std::chrono::seconds(5);
// A stream held open per page, a few requests of the page at once, and room for a second page.
constexpr std::size_t kServerThreads = 8;
constexpr std::string_view kHostFolder = ".host/";

constexpr int kNoContent = 204;
constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kLengthRequired = 411;
constexpr int kPayloadTooLarge = 413;

std::optional<std::string> randomToken() {
    unsigned char bytes[kTokenBytes];
    std::size_t filled = 0;
    while (filled < kTokenBytes) {
        const auto n = ::getrandom(bytes + filled, kTokenBytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const auto byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0xf];
    }
    return token;
}

// Takes as long for a near miss as for a far one, so the token cannot be guessed piece by piece.
bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool hasClimbingName(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<json> parsedObject(const std::string& body) {
    auto value = json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> unsignedMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint64_t> numberIn(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<std::string> fileContents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(contents).str();
}

// One connected page's event stream, as the host fills it and the stream's server thread empties it.
struct Stream {
    std::uint64_t id = 0;
    std::deque<std::string> events;  // JSON texts not sent yet
    bool ending = false;             // ends once what it holds is sent
    bool reloading = false;          // the host asked the page to reload: its leaving is no close
};

// What the page's user acts on from the page; the main queue only.
struct MainSide {
    WebView::Handlers web;
    FindBar::Handlers find;
};

class LoopbackPageHost final : public PageHost {
public:
    LoopbackPageHost(PageHostServices services, std::string token)
        : services_(std::move(services)), token_(std::move(token)), viewFace_(*this), panelsFace_(*this), findFace_(*this) {}

    ~LoopbackPageHost() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        streamWake_.notify_all();
        if (listener_.joinable()) {
            server_.stop();
            listener_.join();
        }
    }

    LoopbackPageHost(const LoopbackPageHost&) = delete;
    LoopbackPageHost& operator=(const LoopbackPageHost&) = delete;

    bool start() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        server_.set_payload_max_length(kBodyLimit);
        // Idle connections of the browser give their threads back soon.
        server_.set_keep_alive_timeout(1);
        server_.set_default_headers({
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Cache-Control", "no-store"},
            {"X-Frame-Options", "DENY"},
            // Evaluating the application's scripts is the page's purpose; no other script runs.
            {"Content-Security-Policy",
             "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self'; img-src 'self' data:; "
             "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        });
        server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            // Decided before the body is read: a refused request changes nothing.
            if (const int status = refusal(request)) {
                response.status = status;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            serveGet(request, response);
        });
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            servePost(request, response);
        });

        port_ = server_.bind_to_any_port(std::string(kLoopback));
        if (port_ <= 0) return false;
        authority_ = std::string(kLoopback) + ":" + std::to_string(port_);
        origin_ = "http://" + authority_;
        listener_ = std::thread([this] {
            server_.listen_after_bind();
            listenerEnded_ = true;
        });
        // A stop asked for before the server runs would be lost, and the listener never end.
        while (!server_.is_running() && !listenerEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (server_.is_running()) return true;
        listener_.join();
        return false;
    }

    WebView& webView() override { return viewFace_; }
    FilePanels& filePanels() override { return panelsFace_; }
    FindBar& findBar() override { return findFace_; }

    std::string address() const override {
        std::lock_guard lock(mutex_);
        return addressLocked();
    }

private:
    // The web view's face of the host; main queue only.
    class View final : public WebView {
    public:
        explicit View(LoopbackPageHost& host) : host_(host) {}
        void setHandlers(std::vector<std::string> messageNames, Handlers handlers) override {
            host_.setWebHandlers(std::move(messageNames), std::move(handlers));
        }
        void loadPage(const fs::path& pageFile) override { host_.loadPage(pageFile); }
        void reload() override { host_.reload(); }
        void evaluate(std::string script, Completion completion) override {
            host_.evaluate(std::move(script), std::move(completion));
        }
        void setPageZoom(double zoom) override { host_.setPageZoom(zoom); }
        bool isWindowVisible() const override { return host_.isWindowVisible(); }
        bool isMainWindow() const override { return host_.isMainWindow(); }
        void showWindow() override { host_.showWindow(); }
        void closeWindow() override { host_.closeWindow(); }

    private:
        LoopbackPageHost& host_;
    };

    class Panels final : public FilePanels {
    public:
        explicit Panels(LoopbackPageHost& host) : host_(host) {}
        void beginOpenPanel(OpenPanelOptions options, OpenCompletion completion) override {
            host_.beginPanel(page_chooser::Rules::of(options), options.directory, "", "", std::move(completion));
        }
        void beginSavePanel(SavePanelOptions options, SaveCompletion completion) override {
            host_.beginPanel(page_chooser::Rules::of(options), options.directory, options.title,
                             options.nameFieldValue, std::move(completion));
        }

    private:
        LoopbackPageHost& host_;
    };

    class Find final : public FindBar {
    public:
        explicit Find(LoopbackPageHost& host) : host_(host) {}
        void setHandlers(Handlers handlers) override { host_.mainSide_->find = std::move(handlers); }
        bool isVisible() const override { return host_.isFindBarVisible(); }
        void show() override { host_.setFindBar(true, "show"); }
        void hide() override { host_.setFindBar(false, "hide"); }
        void focusSearchField() override { host_.sendFindBar("focus"); }

    private:
        LoopbackPageHost& host_;
    };

    using PanelCompletion = std::variant<FilePanels::OpenCompletion, FilePanels::SaveCompletion>;

    struct Panel {
        std::uint64_t stream = 0;
        page_chooser::Rules rules;
        PanelCompletion completion;
    };

    struct Evaluation {
        std::uint64_t stream = 0;
        WebView::Completion completion;
    };

    // What a page that went away leaves unanswered: every waiting evaluation gets nothing and every
    // open panel is cancelled, later, on the main queue.
    struct Orphans {
        std::vector<WebView::Completion> evaluations;
        std::vector<PanelCompletion> panels;
    };

    // --- the web view (main queue) ---

    void setWebHandlers(std::vector<std::string> names, WebView::Handlers handlers) {
        {
            std::lock_guard lock(mutex_);
            messageNames_ = std::move(names);
        }
        mainSide_->web = std::move(handlers);
    }

    void loadPage(const fs::path& pageFile) {
        std::lock_guard lock(mutex_);
        folder_ = pageFile.parent_path();
        pageName_ = pageFile.filename().string();
        if (page_) {
            page_->reloading = true;
            sendLocked({{"kind", "reload"}});
        }
    }

    void reload() {
        std::string address;
        {
            std::lock_guard lock(mutex_);
            if (page_) {
                page_->reloading = true;
                sendLocked({{"kind", "reload"}});
                return;
            }
            address = addressLocked();
        }
        // No page to reload: the window comes up with a freshly loaded page.
        if (!address.empty()) services_.workspace.openURL(address);
    }

    void evaluate(std::string script, WebView::Completion completion) {
        std::unique_lock lock(mutex_);
        if (!page_) {
            lock.unlock();
            if (completion) services_.mainQueue.async([completion = std::move(completion)] { completion(std::nullopt); });
            return;
        }
        const auto id = nextId_++;
        const bool reply = static_cast<bool>(completion);
        if (reply) evaluations_[id] = {page_->id, std::move(completion)};
        sendLocked({{"kind", "evaluate"}, {"id", id}, {"script", std::move(script)}, {"reply", reply}});
    }

    void setPageZoom(double zoom) {
        std::lock_guard lock(mutex_);
        zoom_ = zoom;
        if (page_) sendLocked({{"kind", "zoom"}, {"zoom", zoom}});
    }

    bool isWindowVisible() const {
        std::lock_guard lock(mutex_);
        return page_ != nullptr;
    }

    bool isMainWindow() const {
        std::lock_guard lock(mutex_);
        return page_ && pageFocused_;
    }

    void showWindow() {
        std::string address;
        {
            std::lock_guard lock(mutex_);
            if (page_) {
                sendLocked({{"kind", "focus"}});
                return;
            }
            address = addressLocked();
        }
        if (!address.empty()) services_.workspace.openURL(address);
    }

    void closeWindow() {
        Orphans orphans;
        {
            std::lock_guard lock(mutex_);
            if (page_) {
                sendLocked({{"kind", "close"}});
                orphans = detachLocked();
            }
        }
        streamWake_.notify_all();
        answerOrphans(std::move(orphans));
        if (mainSide_->web.windowWillClose) mainSide_->web.windowWillClose();
    }

    // --- the panels and the find bar (main queue) ---

    template <class Completion>
    void beginPanel(page_chooser::Rules rules, const std::optional<fs::path>& directory, const std::string& title,
                    const std::string& name, Completion completion) {
        const auto folder = page_chooser::startFolder(services_.paths, directory);
        std::unique_lock lock(mutex_);
        if (!page_) {
            // Nowhere to show the panel: it is as if the user cancelled it.
            lock.unlock();
            services_.mainQueue.async(cancelling(PanelCompletion(std::move(completion))));
            return;
        }
        const auto id = nextId_++;
        json event = {{"kind", "panel"},   {"panel", id},           {"mode", rules.save ? "save" : "open"},
                      {"title", title},    {"name", name},          {"folder", folder},
                      {"files", rules.files}, {"folders", rules.folders}, {"multiple", rules.multiple},
                      {"types", rules.types}};
        openPanels_[id] = {page_->id, std::move(rules), std::move(completion)};
        sendLocked(std::move(event));
    }

    bool isFindBarVisible() const {
        std::lock_guard lock(mutex_);
        return findBarVisible_;
    }

    void setFindBar(bool visible, const char* action) {
        std::lock_guard lock(mutex_);
        findBarVisible_ = visible;
        if (page_) sendLocked({{"kind", "findbar"}, {"action", action}});
    }

    void sendFindBar(const char* action) {
        std::lock_guard lock(mutex_);
        if (page_) sendLocked({{"kind", "findbar"}, {"action", action}});
    }

    // --- shared state ---

    std::string addressLocked() const {
        if (pageName_.empty()) return {};
        return origin_ + "/" + token_ + "/" + pageName_;
    }

    void sendLocked(const json& event) {
        page_->events.push_back(dumped(event));
        streamWake_.notify_all();
    }

    // The completions that waited on the page of `stream`, taken out of `waiting`.
    template <class Waiting>
    static auto takenFrom(Waiting& waiting, std::uint64_t stream) {
        std::vector<decltype(waiting.begin()->second.completion)> taken;
        std::erase_if(waiting, [&](auto& item) {
            if (item.second.stream != stream) return false;
            taken.push_back(std::move(item.second.completion));
            return true;
        });
        return taken;
    }

    // The page stops being the window's; what waited on it is handed back.
    Orphans detachLocked() {
        const auto stream = page_->id;
        page_->ending = true;
        page_ = nullptr;
        return {takenFrom(evaluations_, stream), takenFrom(openPanels_, stream)};
    }

    static std::function<void()> cancelling(PanelCompletion completion) {
        return [completion = std::move(completion)] {
            if (const auto* open = std::get_if<FilePanels::OpenCompletion>(&completion)) {
                (*open)(OpenPanelResult{});
            } else {
                std::get<FilePanels::SaveCompletion>(completion)(SavePanelResult{});
            }
        };
    }

    void answerOrphans(Orphans orphans) {
        for (auto& completion : orphans.evaluations) {
            services_.mainQueue.async([completion = std::move(completion)] { completion(std::nullopt); });
        }
        for (auto& completion : orphans.panels) services_.mainQueue.async(cancelling(std::move(completion)));
    }

    // Runs `work` with the main side on the main queue, unless the host is gone by then.
    template <class Work>
    void onMain(Work work) {
        services_.mainQueue.async([side = std::weak_ptr<MainSide>(mainSide_), work = std::move(work)] {
            if (auto held = side.lock()) work(*held);
        });
    }

    // --- requests (server threads) ---

    // The status refusing `request`, or 0 to serve it.
    int refusal(const httplib::Request& request) const {
        // Another name for this address is how a foreign site reaches it (DNS rebinding).
        if (request.get_header_value_count("Host") != 1 || request.get_header_value("Host") != authority_) {
            return kForbidden;
        }
        // No other site may send anything; no CORS header ever lets one read an answer either.
        if (request.has_header("Origin") &&
            (request.get_header_value_count("Origin") != 1 || request.get_header_value("Origin") != origin_)) {
            return kForbidden;
        }
        const std::string_view path = request.path;
        const auto tokenEnd = path.find('/', 1);
        if (path.empty() || path.front() != '/' || tokenEnd == std::string_view::npos ||
            !sameSecret(path.substr(1, tokenEnd - 1), token_)) {
            return kForbidden;
        }
        if (hasClimbingName(path)) return kBadRequest;
        if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") return kMethodNotAllowed;
        // Only a stated length is held against the bound, and before the body is read.
        if (request.has_header("Transfer-Encoding")) return kLengthRequired;
        if (request.has_header("Content-Length")) {
            const auto length = numberIn(request.get_header_value("Content-Length"));
            if (!length) return kBadRequest;
            if (*length > kBodyLimit) return kPayloadTooLarge;
        }
        return 0;
    }

    std::string_view pathAfterToken(const httplib::Request& request) const {
        return std::string_view(request.path).substr(token_.size() + 2);
    }

    void serveGet(const httplib::Request& request, httplib::Response& response) {
        const auto path = pathAfterToken(request);
        if (path == ".host/events") return openStream(request, response);
        if (path == ".host/shim.js") {
            response.set_content(std::string(page_shim::script()), "text/javascript; charset=utf-8");
            return;
        }
        if (path == ".host/shim.css") {
            response.set_content(std::string(page_shim::style()), "text/css; charset=utf-8");
            return;
        }
        if (path.starts_with(kHostFolder)) return listPanelFolder(request, path.substr(kHostFolder.size()), response);
        fs::path folder;
        std::string pageName;
        {
            std::lock_guard lock(mutex_);
            folder = folder_;
            pageName = pageName_;
        }
        std::optional<fs::path> file;
        if (!folder.empty()) file = page_files::fileInside(folder, path.empty() ? std::string_view(pageName) : path);
        auto contents = file ? fileContents(*file) : std::nullopt;
        if (!contents) {
            response.status = kNotFound;
            return;
        }
        response.set_content(std::move(*contents), std::string(page_files::contentType(*file)));
    }

    void servePost(const httplib::Request& request, httplib::Response& response) {
        auto path = pathAfterToken(request);
        response.status = kNotFound;
        if (!path.starts_with(kHostFolder)) return;
        path.remove_prefix(kHostFolder.size());
        if (path.starts_with("message/")) return postMessage(std::string(path.substr(8)), request.body, response);
        auto body = parsedObject(request.body);
        if (!body) {
            response.status = kBadRequest;
            return;
        }
        if (path == "result") return postResult(*body, response);
        if (path == "window") return postWindowEvent(*body, response);
        if (path == "find") return postFindEvent(*body, response);
        if (path.starts_with("panel/") && path.ends_with("/answer")) {
            return answerPanel(numberIn(path.substr(6, path.size() - 6 - 7)), *body, response);
        }
    }

    void openStream(const httplib::Request& request, httplib::Response& response) {
        auto stream = std::make_shared<Stream>();
        Orphans orphans;
        {
            std::lock_guard lock(mutex_);
            if (page_) {
                // A page opened later takes the window over.
                sendLocked({{"kind", "replaced"}});
                orphans = detachLocked();
            }
            stream->id = nextId_++;
            page_ = stream;
            pageFocused_ = request.get_param_value("focus") == "1";
            sendLocked({{"kind", "hello"}, {"stream", stream->id}, {"zoom", zoom_}});
            if (findBarVisible_) sendLocked({{"kind", "findbar"}, {"action", "show"}});
        }
        answerOrphans(std::move(orphans));
        onMain([](MainSide& side) {
            if (side.web.didFinishLoad) side.web.didFinishLoad();
        });
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](std::size_t, httplib::DataSink& sink) {
                auto [events, ended] = nextEvents(*stream);
                std::string text;
                for (const auto& event : events) text += "data: " + event + "\n\n";
                // Writing is the only way to learn that a quiet page has gone.
                if (events.empty() && !ended) text = ": waiting\n\n";
                if (!text.empty() && !sink.write(text.data(), text.size())) {
                    pageLeft(stream->id);
                    return false;
                }
                if (ended) sink.done();
                return true;
            },
            [this, id = stream->id](bool) { pageLeft(id); });
    }

    std::pair<std::vector<std::string>, bool> nextEvents(Stream& stream) {
        std::unique_lock lock(mutex_);
        streamWake_.wait_for(lock, kStreamCheckInterval,
                             [&] { return stopping_ || stream.ending || !stream.events.empty(); });
        std::vector<std::string> events(std::make_move_iterator(stream.events.begin()),
                                        std::make_move_iterator(stream.events.end()));
        stream.events.clear();
        return {std::move(events), stopping_ || stream.ending};
    }

    // The page of stream `id` has gone; when it was the window's page, the window closed with it.
    void pageLeft(std::uint64_t id) {
        Orphans orphans;
        bool closed = false;
        {
            std::lock_guard lock(mutex_);
            if (!page_ || page_->id != id || stopping_) return;
            closed = !page_->reloading;
            orphans = detachLocked();
        }
        streamWake_.notify_all();
        answerOrphans(std::move(orphans));
        if (closed) {
            onMain([](MainSide& side) {
                if (side.web.windowWillClose) side.web.windowWillClose();
            });
        }
    }

    void postMessage(std::string name, const std::string& body, httplib::Response& response) {
        if (json::parse(body, nullptr, false).is_discarded()) {
            response.status = kBadRequest;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (std::find(messageNames_.begin(), messageNames_.end(), name) == messageNames_.end()) return;
        }
        response.status = kNoContent;
        onMain([message = ScriptMessage{std::move(name), body}](MainSide& side) {
            if (side.web.scriptMessage) side.web.scriptMessage(message);
        });
    }

    void postResult(const json& body, httplib::Response& response) {
        const auto id = unsignedMember(body, "id");
        WebView::Completion completion;
        {
            std::lock_guard lock(mutex_);
            auto it = id ? evaluations_.find(*id) : evaluations_.end();
            if (it == evaluations_.end()) return;
            completion = std::move(it->second.completion);
            evaluations_.erase(it);
        }
        response.status = kNoContent;
        services_.mainQueue.async(
            [completion = std::move(completion), result = stringMember(body, "result")] { completion(result); });
    }

    // Whether `body` comes from the window's page: a page that went away may still be heard from.
    bool isFromPageLocked(const json& body) const {
        const auto stream = unsignedMember(body, "stream");
        return page_ && stream && *stream == page_->id;
    }

    void postWindowEvent(const json& body, httplib::Response& response) {
        const auto event = stringMember(body, "event");
        std::uint64_t stream = 0;
        bool resigned = false;
        {
            std::lock_guard lock(mutex_);
            response.status = kNoContent;
            if (!event || !isFromPageLocked(body)) return;
            stream = page_->id;
            if (*event == "focus") pageFocused_ = true;
            if (*event == "blur") {
                resigned = pageFocused_;
                pageFocused_ = false;
            }
        }
        if (*event == "closing") pageLeft(stream);
        if (resigned) {
            onMain([](MainSide& side) {
                if (side.web.didResignMain) side.web.didResignMain();
            });
        }
    }

    void postFindEvent(const json& body, httplib::Response& response) {
        const auto action = stringMember(body, "action").value_or("");
        auto text = stringMember(body, "text");
        {
            std::lock_guard lock(mutex_);
            response.status = kNoContent;
            if (!isFromPageLocked(body)) return;
            // The page shows and hides its bar itself too; the host keeps up.
            if (action == "shown") findBarVisible_ = true;
            if (action == "done") findBarVisible_ = false;
        }
        if (action == "text" && text) {
            onMain([text = std::move(*text)](MainSide& side) {
                if (side.find.textChanged) side.find.textChanged(text);
            });
        } else if (action == "next" || action == "previous" || action == "done") {
            onMain([action](MainSide& side) {
                const auto& handler = action == "next" ? side.find.next
                                      : action == "previous" ? side.find.previous
                                                             : side.find.done;
                if (handler) handler();
            });
        }
    }

    std::optional<page_chooser::Rules> panelRules(std::optional<std::uint64_t> id) const {
        std::lock_guard lock(mutex_);
        auto it = id ? openPanels_.find(*id) : openPanels_.end();
        if (it == openPanels_.end()) return std::nullopt;
        return it->second.rules;
    }

    void listPanelFolder(const httplib::Request& request, std::string_view path, httplib::Response& response) {
        response.status = kNotFound;
        if (!path.starts_with("panel/") || !path.ends_with("/list")) return;
        const auto rules = panelRules(numberIn(path.substr(6, path.size() - 6 - 5)));
        if (!rules) return;
        const auto listing = page_chooser::list(services_.paths, *rules, request.get_param_value("folder"));
        if (!listing) return;
        json entries = json::array();
        for (const auto& entry : listing->entries) {
            entries.push_back({{"name", entry.name}, {"folder", entry.folder}, {"selectable", entry.selectable}});
        }
        json answer = {{"folder", listing->folder}, {"entries", std::move(entries)}};
        answer["parent"] = listing->parent ? json(*listing->parent) : json(nullptr);
        response.status = 200;
        response.set_content(dumped(answer), "application/json");
    }

    void answerPanel(std::optional<std::uint64_t> id, const json& body, httplib::Response& response) {
        const auto found = panelRules(id);
        if (!found) return;
        const auto& rules = *found;
        const bool cancelled = body.value("cancel", false);
        OpenPanelResult openResult;
        SavePanelResult saveResult;
        if (!cancelled && rules.save) {
            auto path = page_chooser::saveChoice(services_.paths, rules, stringMember(body, "folder").value_or(""),
                                                 stringMember(body, "name").value_or(""));
            if (!path) {
                response.status = kBadRequest;
                return;
            }
            saveResult = {PanelResponse::ok, std::move(*path)};
        } else if (!cancelled) {
            std::vector<std::string> items;
            if (auto it = body.find("items"); it != body.end() && it->is_array()) {
                for (const auto& item : *it) {
                    if (!item.is_string()) {
                        response.status = kBadRequest;
                        return;
                    }
                    items.push_back(item.get<std::string>());
                }
            }
            auto paths = page_chooser::openChoice(services_.paths, rules, items);
            if (!paths) {
                response.status = kBadRequest;
                return;
            }
            openResult = {PanelResponse::ok, std::move(*paths)};
        }
        PanelCompletion completion;
        {
            std::lock_guard lock(mutex_);
            auto it = openPanels_.find(*id);
            if (it == openPanels_.end()) return;  // answered meanwhile
            completion = std::move(it->second.completion);
            openPanels_.erase(it);
        }
        response.status = kNoContent;
        services_.mainQueue.async([completion = std::move(completion), openResult = std::move(openResult),
                                   saveResult = std::move(saveResult)] {
            if (const auto* open = std::get_if<FilePanels::OpenCompletion>(&completion)) {
                (*open)(openResult);
            } else {
                std::get<FilePanels::SaveCompletion>(completion)(saveResult);
            }
        });
    }

    // Constant after construction.
    const PageHostServices services_;
    const std::string token_;
    View viewFace_;
    Panels panelsFace_;
    Find findFace_;
    const std::shared_ptr<MainSide> mainSide_ = std::make_shared<MainSide>();

    // Set by start, before the server's threads begin.
    httplib::Server server_;
    std::thread listener_;
    std::atomic<bool> listenerEnded_ = false;  // it stopped listening, or never began
    int port_ = 0;
    std::string authority_;  // "127.0.0.1:<port>", the one Host the host answers to
    std::string origin_;

    // Guarded by `mutex_`.
    mutable std::mutex mutex_;
    std::condition_variable streamWake_;
    bool stopping_ = false;
    std::vector<std::string> messageNames_;
    fs::path folder_;
    std::string pageName_;
    std::shared_ptr<Stream> page_;  // the window's page; none while no page is connected
    bool pageFocused_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Evaluation> evaluations_;
    std::map<std::uint64_t, Panel> openPanels_;
    double zoom_ = 1.0;
    bool findBarVisible_ = false;
};

}  // namespace

std::unique_ptr<PageHost> startPageHost(PageHostServices services) {
    auto token = randomToken();
    if (!token) return nullptr;
    auto host = std::make_unique<LoopbackPageHost>(std::move(services), std::move(*token));
    if (!host->start()) return nullptr;
    return host;
}

}  // namespace stillmoor::platform
