#include "platform/linux/page_session.h"

#include <algorithm>
#include <cstring>

#include "platform/linux/console.h"
#include "platform/linux/page_session_json.h"
#include "platform/utf8.h"

namespace stillmoor::platform {

namespace fs = std::filesystem;
using nlohmann::json;
using page_http::Body;
using page_http::kBadRequest;
using page_http::kConflict;
using page_http::kGone;
using page_http::kNoContent;
using page_http::kNotFound;
using page_http::kServiceUnavailable;
using page_http::Reply;
using page_http::RequestHead;
using page_http::StreamText;

// The most the server takes of the streams' events at a time.
constexpr std::size_t kTakenAtOnce = 1024 * 1024;

PageSession::PageSession(Services services) : services_(std::move(services)) {}

// --- the window (main queue) ---

void PageSession::setWebHandlers(std::vector<std::string> names, WebView::Handlers handlers) {
    assertOnMainQueue();
    {
        MutexLock lock(mutex_);
        messageNames_ = std::move(names);
    }
    mainSide_->web = std::move(handlers);
}

void PageSession::setFindHandlers(FindBar::Handlers handlers) {
    assertOnMainQueue();
    mainSide_->find = std::move(handlers);
}

void PageSession::loadPage(const fs::path& pageFile) {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    folder_ = pageFile.parent_path();
    pageName_ = pageFile.filename().string();
    if (page_) {
        page_->reloading = true;
        sendLocked({{"kind", "reload"}});
    }
}

std::pair<fs::path, std::string> PageSession::pageFile() const {
    MutexLock lock(mutex_);
    return {folder_, pageName_};
}

bool PageSession::reload() {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    if (!page_) return false;
    page_->reloading = true;
    sendLocked({{"kind", "reload"}});
    return true;
}

bool PageSession::bringForward() {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    if (!page_) return false;
    sendLocked({{"kind", "focus"}});
    return true;
}

// Whether `script` can go as an event's data as it is: on one line (an event's data ends at a line
// break), without NUL and in UTF-8.
static bool goesAsItIs(std::string_view script) {
    for (const char c : {'\r', '\n', '\0'}) {
        if (std::memchr(script.data(), c, script.size())) return false;
    }
    return isUtf8(script);
}

void PageSession::evaluate(std::string script, WebView::Completion completion) {
    assertOnMainQueue();
    // Looked at before the lock, which the server's thread waits for.
    const bool asItIs = goesAsItIs(script);
    MutexLock lock(mutex_);
    if (!page_) {
        lock.unlock();
        if (completion) services_.mainQueue.async([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    const auto id = nextId_++;
    const bool reply = static_cast<bool>(completion);
    if (reply) evaluations_[id] = {page_->id, std::move(completion)};
    // A page that fell behind takes nothing more.
    if (page_->ending) return;
    // Such a script goes as it is: the page reads a large answer once, not first as a JSON text
    // holding it. Any other goes inside JSON, which writes what is not UTF-8 as U+FFFD.
    if (asItIs) {
        script.insert(0, std::to_string(id) + (reply ? " 1 " : " 0 "));
        sendLocked(std::move(script), true);
    } else {
        sendLocked({{"kind", "evaluate"}, {"id", id}, {"script", std::move(script)}, {"reply", reply}});
    }
}

void PageSession::setPageZoom(double zoom) {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    zoom_ = zoom;
    if (page_) sendLocked({{"kind", "zoom"}, {"zoom", zoom}});
}

bool PageSession::isWindowVisible() const {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    return page_ != nullptr;
}

bool PageSession::isMainWindow() const {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    return page_ && pageFocused_;
}

void PageSession::closeWindow() {
    assertOnMainQueue();
    Orphans orphans;
    {
        MutexLock lock(mutex_);
        if (page_) {
            sendLocked({{"kind", "close"}});
            orphans = detachLocked();
        }
    }
    answerOrphans(std::move(orphans));
    if (mainSide_->web.windowWillClose) mainSide_->web.windowWillClose();
}

bool PageSession::isFindBarVisible() const {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    return findBarVisible_;
}

void PageSession::setFindBar(bool visible, const char* action) {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    findBarVisible_ = visible;
    if (page_) sendLocked({{"kind", "findbar"}, {"action", action}});
}

void PageSession::sendFindBar(const char* action) {
    assertOnMainQueue();
    MutexLock lock(mutex_);
    if (page_) sendLocked({{"kind", "findbar"}, {"action", action}});
}

// --- shared state ---

void PageSession::sendLocked(const json& event) {
    if (page_->ending) return;
    sendLocked(page_session_json::dumped(event), false);
}

void PageSession::sendLocked(std::string text, bool script) {
    auto& stream = *page_;
    if (stream.ending) return;
    if (stream.bytes + text.size() <= services_.unsentEventBytes) {
        stream.bytes += text.size();
        stream.events.push_back({std::move(text), true, script});
    } else if (!stream.beyond) {
        stream.beyond = true;
        stream.events.push_back({std::move(text), false, script});
    } else {
        // A page that takes nothing is as good as gone: its stream ends instead of growing. What it
        // had not taken is dropped, and it hears that it lost it, which it can only make good by
        // loading again.
        printConsoleLine("The settings page fell behind: " + std::to_string(stream.bytes) +
                         " bytes of events wait for it, and one event beyond them, so an event of " +
                         std::to_string(text.size()) +
                         " bytes more does not fit. What waited was dropped, and the page is told to load again.");
        stream.events.clear();
        stream.firstTaken = 0;
        stream.beyond = false;
        auto lost = page_session_json::dumped({{"kind", "lost"}});
        stream.bytes = lost.size();
        stream.events.push_back({std::move(lost), true});
        stream.ending = true;
    }
    services_.streamsHaveNews();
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
PageSession::Orphans PageSession::detachLocked() {
    const auto stream = page_->id;
    page_->ending = true;
    page_ = nullptr;
    mainSide_->page = 0;
    services_.streamsHaveNews();
    return {takenFrom(evaluations_, stream), takenFrom(openPanels_, stream)};
}

std::function<void()> PageSession::cancelling(PanelCompletion completion) {
    return [completion = std::move(completion)] {
        if (const auto* open = std::get_if<FilePanels::OpenCompletion>(&completion)) {
            (*open)(OpenPanelResult{});
        } else {
            std::get<FilePanels::SaveCompletion>(completion)(SavePanelResult{});
        }
    };
}

void PageSession::answerOrphans(Orphans orphans) {
    for (auto& completion : orphans.evaluations) {
        services_.mainQueue.async([completion = std::move(completion)] { completion(std::nullopt); });
    }
    for (auto& completion : orphans.panels) services_.mainQueue.async(cancelling(std::move(completion)));
}

// Runs `work` with the main side on the main queue, unless the session is gone by then.
template <class Work>
void PageSession::onMain(Work work) {
    services_.mainQueue.async([side = std::weak_ptr<MainSide>(mainSide_), work = std::move(work)]() mutable {
        if (auto held = side.lock()) work(*held);
    });
}

// --- requests (the server's thread) ---

Reply PageSession::serve(const RequestHead& head, std::string_view path, Body body) {
    if (head.method != "POST") {
        if (path == "events") return openStream(head);
        return listPanelFolder(head, path);
    }
    if (path.starts_with("message/")) return postMessage(head, std::string(path.substr(8)), std::move(body));
    auto parsed = page_session_json::parsedObject(body.text);
    if (!parsed) return Reply::withStatus(kBadRequest);
    if (path == "result") return postResult(*parsed);
    if (path == "window") return postWindowEvent(*parsed);
    if (path == "find") return postFindEvent(*parsed);
    if (path.starts_with("panel/") && path.ends_with("/answer")) {
        return answerPanel(page_http::numberIn(path.substr(6, path.size() - 6 - 7)), *parsed);
    }
    return Reply::withStatus(kNotFound);
}

Reply PageSession::openStream(const RequestHead& head) {
    auto stream = std::make_shared<Stream>();
    Orphans orphans;
    {
        MutexLock lock(mutex_);
        // The window stays with the page it has: a page that wants it must wait for room.
        if (stopping_ || streams_.size() >= services_.streamLimit) return Reply::withStatus(kServiceUnavailable);
        if (page_) {
            // A page opened later takes the window over.
            sendLocked({{"kind", "replaced"}});
            orphans = detachLocked();
        }
        stream->id = nextId_++;
        streams_[stream->id] = stream;
        page_ = stream;
        mainSide_->page = stream->id;
        pageFocused_ = head.queryValue("focus") == "1";
        sendLocked({{"kind", "hello"}, {"stream", stream->id}, {"zoom", zoom_}, {"bodyBytes", services_.bodyBytes}});
        if (findBarVisible_) sendLocked({{"kind", "findbar"}, {"action", "show"}});
    }
    answerOrphans(std::move(orphans));
    onMain([](MainSide& side) {
        if (side.web.didFinishLoad) side.web.didFinishLoad();
    });
    Reply reply;
    reply.contentType = "text/event-stream";
    reply.stream = stream->id;
    return reply;
}

StreamText PageSession::takeStreamText(std::uint64_t id) {
    MutexLock lock(mutex_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return {{}, true};
    auto& stream = *it->second;
    StreamText taken;
    // Whole events while they fit, then a piece of the next: the server holds no more than this at
    // a time, and an event larger than it reaches the page in pieces the page joins.
    std::size_t room = kTakenAtOnce;
    while (!stream.events.empty() && room > 0) {
        auto& first = stream.events.front();
        const std::string_view rest = std::string_view(first.text).substr(stream.firstTaken);
        std::size_t size = rest.size();
        // One that a take of its own holds waits for the next.
        if (stream.firstTaken == 0 && size > room && size <= kTakenAtOnce) break;
        const bool whole = stream.firstTaken == 0 && size <= room;
        if (!whole && size > room) {
            // Pieces end between characters, which the page reads one piece at a time.
            size = room;
            while (size > 0 && (static_cast<unsigned char>(rest[size]) & 0xC0) == 0x80) --size;
            if (size == 0) break;
        }
        const bool last = size == rest.size();
        taken.text.append(!last          ? "event: piece\n"
                          : first.script ? "event: script\n"
                          : whole        ? ""
                                         : "event: last\n")
            .append("data: ")
            .append(rest.substr(0, size))
            .append("\n\n");
        room -= size;
        if (first.counted) stream.bytes -= size;
        stream.firstTaken += size;
        if (!last) break;
        if (!first.counted) stream.beyond = false;
        stream.events.pop_front();
        stream.firstTaken = 0;
    }
    taken.ended = stopping_ || (stream.ending && stream.events.empty());
    return taken;
}

void PageSession::streamClosed(std::uint64_t id) {
    {
        MutexLock lock(mutex_);
        streams_.erase(id);
    }
    pageLeft(id);
}

void PageSession::stop() {
    MutexLock lock(mutex_);
    stopping_ = true;
}

// The page of stream `id` has gone; when it was the window's page, the window closed with it.
void PageSession::pageLeft(std::uint64_t id) {
    Orphans orphans;
    bool closed = false;
    {
        MutexLock lock(mutex_);
        if (!page_ || page_->id != id || stopping_) return;
        closed = !page_->reloading;
        orphans = detachLocked();
    }
    answerOrphans(std::move(orphans));
    if (closed) {
        onMain([](MainSide& side) {
            if (side.web.windowWillClose) side.web.windowWillClose();
        });
    }
}

// Why a post of the page of `stream` is refused, as the status that says so to it: 0 for the
// window's page, kConflict once another page has taken the window over, kGone while no page has it,
// kBadRequest when it names no stream. A page that lost the window may post before it hears so.
int PageSession::refusalOfLocked(std::optional<std::uint64_t> stream) const {
    if (!stream) return kBadRequest;
    if (page_ && *stream == page_->id) return 0;
    return page_ ? kConflict : kGone;
}

Reply PageSession::postMessage(const RequestHead& head, std::string name, Body body) {
    // Only checked, never built: a message's document is the bridge's to read.
    if (!json::accept(body.text)) return Reply::withStatus(kBadRequest);
    // The page names the stream it holds.
    const auto stream = page_http::numberIn(head.queryValue("stream"));
    {
        MutexLock lock(mutex_);
        if (std::find(messageNames_.begin(), messageNames_.end(), name) == messageNames_.end()) {
            return Reply::withStatus(kNotFound);
        }
        if (const int refusal = refusalOfLocked(stream)) return Reply::withStatus(refusal);
    }
    // The body stays counted against the bodies' allowance until the message has been handled.
    const std::size_t bytes = body.text.size();
    onMain([message = ScriptMessage{std::move(name), std::move(body.text)}, hold = std::move(body.hold), bytes,
            stream = *stream](MainSide& side) mutable {
        // A page that lost the window while its message waited for the main queue gets nothing of
        // it done; it has heard why no answer comes.
        if (side.page == stream && side.web.scriptMessage) side.web.scriptMessage(message);
        message = {};
        hold.reset();
        page_http::bodyFreed(bytes);
    });
    return Reply::withStatus(kNoContent);
}

Reply PageSession::postResult(const json& body) {
    const auto id = page_session_json::unsignedMember(body, "id");
    WebView::Completion completion;
    {
        MutexLock lock(mutex_);
        auto it = id ? evaluations_.find(*id) : evaluations_.end();
        if (it == evaluations_.end()) return Reply::withStatus(kNotFound);
        completion = std::move(it->second.completion);
        evaluations_.erase(it);
    }
    services_.mainQueue.async([completion = std::move(completion),
                               result = page_session_json::stringMember(body, "result")] { completion(result); });
    return Reply::withStatus(kNoContent);
}

// Whether `body` comes from the window's page: a page that went away may still be heard from.
bool PageSession::isFromPageLocked(const json& body) const {
    const auto stream = page_session_json::unsignedMember(body, "stream");
    return page_ && stream && *stream == page_->id;
}

Reply PageSession::postWindowEvent(const json& body) {
    const auto event = page_session_json::stringMember(body, "event");
    std::uint64_t stream = 0;
    bool resigned = false;
    {
        MutexLock lock(mutex_);
        if (!event || !isFromPageLocked(body)) return Reply::withStatus(kNoContent);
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
    return Reply::withStatus(kNoContent);
}

Reply PageSession::postFindEvent(const json& body) {
    const auto action = page_session_json::stringMember(body, "action").value_or("");
    auto text = page_session_json::stringMember(body, "text");
    {
        MutexLock lock(mutex_);
        if (!isFromPageLocked(body)) return Reply::withStatus(kNoContent);
        // The page shows and hides its bar itself too; the session keeps up.
        if (action == "shown") findBarVisible_ = true;
        if (action == "done") findBarVisible_ = false;
    }
    if (action == "text" && text) {
        onMain([text = std::move(*text)](MainSide& side) {
            if (side.find.textChanged) side.find.textChanged(text);
        });
    } else if (action == "next" || action == "previous" || action == "done") {
        onMain([action](MainSide& side) {
            const auto& handler = action == "next"       ? side.find.next
                                  : action == "previous" ? side.find.previous
                                                         : side.find.done;
            if (handler) handler();
        });
    }
    return Reply::withStatus(kNoContent);
}

}  // namespace stillmoor::platform
