#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/dispatch.h"
#include "platform/file_panels.h"
#include "platform/find_bar.h"
#include "platform/linux/page_chooser.h"
#include "platform/linux/page_http.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/web_view.h"

namespace stillmoor::platform {

// The window as the page host keeps it: the page connected over its event stream, the scripts
// evaluated in it, the panels and the find bar shown in it, and the page's posts. One page is the
// window at a time: a page that connects later takes the window over, unless the event streams
// already open are as many as allowed.
//
// The window's operations run on the main queue; requests come from the server's thread. Every
// handler and completion runs on the main queue.
class PageSession {
public:
    struct Services {
        SerialQueue& mainQueue;
        Paths paths;                            // the panels' root
        std::function<void()> streamsHaveNews;  // an event stream has more to send, or ended
        std::size_t streamLimit;                // event streams open at once
        std::size_t unsentEventBytes;           // what a stream may hold that its page has not taken,
                                                // besides one event more
        std::size_t bodyBytes;                  // the longest body taken, which the page is told
    };

    explicit PageSession(Services services);
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    // --- the window (main queue) ---
    void setWebHandlers(std::vector<std::string> messageNames, WebView::Handlers handlers);
    void setFindHandlers(FindBar::Handlers handlers);
    void loadPage(const std::filesystem::path& pageFile);
    // The page file's folder and name, as last loaded; empty before.
    std::pair<std::filesystem::path, std::string> pageFile() const;
    // The connected page reloads, or brings itself forward; false when no page is connected.
    bool reload();
    bool bringForward();
    void evaluate(std::string script, WebView::Completion completion);
    void setPageZoom(double zoom);
    bool isWindowVisible() const;
    bool isMainWindow() const;
    void closeWindow();
    void beginOpenPanel(OpenPanelOptions options, FilePanels::OpenCompletion completion);
    void beginSavePanel(SavePanelOptions options, FilePanels::SaveCompletion completion);
    bool isFindBarVisible() const;
    void setFindBar(bool visible, const char* action);
    void sendFindBar(const char* action);

    // --- requests (the server's thread) ---
    // A request for a path below ".host/", `path` what follows it.
    page_http::Reply serve(const page_http::RequestHead& head, std::string_view path, page_http::Body body);
    page_http::StreamText takeStreamText(std::uint64_t stream);
    void streamClosed(std::uint64_t stream);
    // Every stream ends: the host is going.
    void stop();

private:
    using PanelCompletion = std::variant<FilePanels::OpenCompletion, FilePanels::SaveCompletion>;

    // One event stream, as the session fills it and the server empties it. The events its page
    // has not taken may come to `unsentEventBytes`, and one event more, of any size: an answer
    // larger than the rest goes out in pieces as the page takes them.
    struct Event {
        std::string text;     // JSON; for a script, "<id> <reply: 0 or 1> <script>"
        bool counted;         // against `unsentEventBytes`; false for the one event beyond them
        bool script = false;  // a script to evaluate, sent as it is
    };
    struct Stream {
        std::uint64_t id = 0;
        std::deque<Event> events;    // not taken yet, the first perhaps in part
        std::size_t firstTaken = 0;  // what the server has taken of the first
        std::size_t bytes = 0;       // the counted events' size, less what is taken of them
        bool beyond = false;         // an uncounted event is among them
        bool ending = false;         // ends once what it holds is taken
        bool reloading = false;      // the host asked the page to reload: its leaving is no close
    };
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
    // What the page's user acts on from the page; the main queue only, but for `page`.
    struct MainSide {
        WebView::Handlers web;
        FindBar::Handlers find;
        // The stream of the window's page, 0 while there is none; set under the session's mutex.
        std::atomic<std::uint64_t> page{0};
    };

    void beginPanel(page_chooser::Rules rules, const std::optional<std::filesystem::path>& directory,
                    const std::string& title, const std::string& name, PanelCompletion completion);
    void sendLocked(const nlohmann::json& event) REQUIRES(mutex_);
    void sendLocked(std::string text, bool script) REQUIRES(mutex_);
    Orphans detachLocked() REQUIRES(mutex_);
    void answerOrphans(Orphans orphans);
    static std::function<void()> cancelling(PanelCompletion completion);
    template <class Work>
    void onMain(Work work);

    page_http::Reply openStream(const page_http::RequestHead& head);
    void pageLeft(std::uint64_t stream);
    bool isFromPageLocked(const nlohmann::json& body) const REQUIRES(mutex_);
    int refusalOfLocked(std::optional<std::uint64_t> stream) const REQUIRES(mutex_);
    page_http::Reply postMessage(const page_http::RequestHead& head, std::string name, page_http::Body body);
    page_http::Reply postResult(const nlohmann::json& body);
    page_http::Reply postWindowEvent(const nlohmann::json& body);
    page_http::Reply postFindEvent(const nlohmann::json& body);
    std::optional<page_chooser::Rules> panelRules(std::optional<std::uint64_t> id) const;
    page_http::Reply listPanelFolder(const page_http::RequestHead& head, std::string_view path) const;
    page_http::Reply answerPanel(std::optional<std::uint64_t> id, const nlohmann::json& body);

    // Constant after construction.
    const Services services_;
    const std::shared_ptr<MainSide> mainSide_ = std::make_shared<MainSide>();

    mutable Mutex mutex_;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::vector<std::string> messageNames_ GUARDED_BY(mutex_);
    std::filesystem::path folder_ GUARDED_BY(mutex_);
    std::string pageName_ GUARDED_BY(mutex_);
    std::map<std::uint64_t, std::shared_ptr<Stream>> streams_
        GUARDED_BY(mutex_);                            // every stream open, the page's among them
    std::shared_ptr<Stream> page_ GUARDED_BY(mutex_);  // the window's page; none while no page is connected
    bool pageFocused_ GUARDED_BY(mutex_) = false;
    std::uint64_t nextId_ GUARDED_BY(mutex_) = 1;
    std::map<std::uint64_t, Evaluation> evaluations_ GUARDED_BY(mutex_);
    std::map<std::uint64_t, Panel> openPanels_ GUARDED_BY(mutex_);
    double zoom_ GUARDED_BY(mutex_) = 1.0;
    bool findBarVisible_ GUARDED_BY(mutex_) = false;
};

}  // namespace stillmoor::platform
