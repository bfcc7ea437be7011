#include "platform/page_host.h"

#include <optional>

#include "platform/dispatch.h"
#include "platform/linux/console.h"
#include "platform/linux/page_files.h"
#include "platform/linux/page_guard.h"
#include "platform/linux/page_opener.h"
#include "platform/linux/page_server.h"
#include "platform/linux/page_session.h"
#include "platform/linux/page_shim.h"

namespace stillmoor::platform {
namespace {

namespace fs = std::filesystem;
using page_http::Admission;
using page_http::Body;
using page_http::Fields;
using page_http::kNotFound;
using page_http::Reply;
using page_http::RequestHead;
using page_http::StreamText;

constexpr std::string_view kHostFolder = ".host/";

// Sent with every answer.
Fields answerHeaders() {
    return {
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
        {"X-Frame-Options", "DENY"},
        // Evaluating the application's scripts is the page's purpose; no other script runs.
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self'; img-src 'self' data:; "
         "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    };
}

// The host: the request guard in front, the page session and the file server behind it, over a
// server of its own on the loopback address.
class LoopbackPageHost final : public PageHost, private PageServer::Handler {
public:
    LoopbackPageHost(PageHostServices services, std::string token)
        : services_(std::move(services)),
          token_(std::move(token)),
          opener_(services_.runtimeFolder, services_.paths, services_.limits.openerFileTime),
          session_({services_.mainQueue, services_.paths, [this] { server_->wake(); }, services_.limits.eventStreams,
                    services_.limits.unsentEventBytes, services_.limits.bodyBytes}),
          viewFace_(*this),
          panelsFace_(session_),
          findFace_(session_) {}

    ~LoopbackPageHost() override {
        session_.stop();
        server_.reset();
    }

    LoopbackPageHost(const LoopbackPageHost&) = delete;
    LoopbackPageHost& operator=(const LoopbackPageHost&) = delete;

    bool start() {
        server_ = PageServer::bind(services_.limits, answerHeaders());
        if (!server_) return false;
        guard_.emplace(token_, server_->port(), services_.limits.bodyBytes);
        server_->serve(*this);
        return true;
    }

    WebView& webView() override { return viewFace_; }
    FilePanels& filePanels() override { return panelsFace_; }
    FindBar& findBar() override { return findFace_; }

    std::string address() const override {
        const auto page = session_.pageFile().second;
        if (page.empty()) return {};
        return guard_->origin() + "/" + token_ + "/" + page;
    }

private:
    // The web view's face of the host; main queue only.
    class View final : public WebView {
    public:
        explicit View(LoopbackPageHost& host) : host_(host) {}
        void setHandlers(std::vector<std::string> messageNames, Handlers handlers) override {
            host_.session_.setWebHandlers(std::move(messageNames), std::move(handlers));
        }
        void loadPage(const fs::path& pageFile) override { host_.session_.loadPage(pageFile); }
        void reload() override { host_.openUnless(host_.session_.reload()); }
        void evaluate(std::string script, Completion completion) override {
            host_.session_.evaluate(std::move(script), std::move(completion));
        }
        void setPageZoom(double zoom) override { host_.session_.setPageZoom(zoom); }
        bool isWindowVisible() const override { return host_.session_.isWindowVisible(); }
        bool hasPage() const override { return host_.session_.isWindowVisible(); }
        bool isMainWindow() const override { return host_.session_.isMainWindow(); }
        void showWindow() override { host_.openUnless(host_.session_.bringForward()); }
        void closeWindow() override { host_.session_.closeWindow(); }
        std::string manualAddress() const override {
            assertOnMainQueue();
            return host_.manualAddress_;
        }

    private:
        LoopbackPageHost& host_;
    };

    class Panels final : public FilePanels {
    public:
        explicit Panels(PageSession& session) : session_(session) {}
        void beginOpenPanel(OpenPanelOptions options, OpenCompletion completion) override {
            session_.beginOpenPanel(std::move(options), std::move(completion));
        }
        void beginSavePanel(SavePanelOptions options, SaveCompletion completion) override {
            session_.beginSavePanel(std::move(options), std::move(completion));
        }

    private:
        PageSession& session_;
    };

    class Find final : public FindBar {
    public:
        explicit Find(PageSession& session) : session_(session) {}
        void setHandlers(Handlers handlers) override { session_.setFindHandlers(std::move(handlers)); }
        bool isVisible() const override { return session_.isFindBarVisible(); }
        void show() override { session_.setFindBar(true, "show"); }
        void hide() override { session_.setFindBar(false, "hide"); }
        void focusSearchField() override { session_.sendFindBar("focus"); }

    private:
        PageSession& session_;
    };

    // Unless a connected page took the request, a browser is sent to the page through an opener
    // file, or the user is told where to find it. Main queue.
    void openUnless(bool pageConnected) {
        assertOnMainQueue();
        manualAddress_.clear();
        if (pageConnected) return;
        const auto page = address();
        if (page.empty()) return;
        // A browser already on its way comes to the window this request asks for: every further
        // opener would bring a page of its own.
        if (opener_.opening()) return;
        if (auto file = opener_.write(page)) {
            // Removed by the server's sweep once its time is up.
            if (server_) server_->wake();
            if (services_.workspace.openFile(*file)) return;
            opener_.remove(*file);
        }
        printConsoleLine("[workspace] open " + page);
        manualAddress_ = page;
    }

    // --- requests (the server's thread) ---

    Admission admit(const RequestHead& head) override {
        const auto admission = guard_->admit(head);
        if (admission.status == 0) opener_.pageReached();
        return admission;
    }

    Reply serve(const RequestHead& head, Body body) override {
        auto path = guard_->pathAfterToken(head);
        if (path == ".host/shim.js")
            return Reply::withContent(std::string(page_shim::script()), "text/javascript; charset=utf-8");
        if (path == ".host/shim.css")
            return Reply::withContent(std::string(page_shim::style()), "text/css; charset=utf-8");
        if (path.starts_with(kHostFolder))
            return session_.serve(head, path.substr(kHostFolder.size()), std::move(body));
        if (head.method == "POST") return Reply::withStatus(kNotFound);
        const auto [folder, pageName] = session_.pageFile();
        if (folder.empty()) return Reply::withStatus(kNotFound);
        return page_files::fileReply(folder, path.empty() ? std::string_view(pageName) : path);
    }

    StreamText takeStreamText(std::uint64_t stream) override { return session_.takeStreamText(stream); }
    void streamClosed(std::uint64_t stream) override { session_.streamClosed(stream); }
    bool tick() override { return opener_.removeExpired(); }

    // Constant after construction.
    const PageHostServices services_;
    const std::string token_;
    std::optional<page_guard::Guard> guard_;  // set by start, before the server reads anything

    PageOpener opener_;
    PageSession session_;
    View viewFace_;
    Panels panelsFace_;
    Find findFace_;
    // The address the user was last left to open by hand; main queue only.
    std::string manualAddress_;
    // Last: it stops, and its thread with it, before anything it serves goes.
    std::unique_ptr<PageServer> server_;
};

}  // namespace

std::unique_ptr<PageHost> startPageHost(PageHostServices services) {
    auto token = page_guard::randomToken();
    if (!token) return nullptr;
    auto host = std::make_unique<LoopbackPageHost>(std::move(services), std::move(*token));
    if (!host->start()) return nullptr;
    return host;
}

}  // namespace stillmoor::platform
