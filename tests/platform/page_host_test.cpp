/*
 * Tests a page host that serves a page folder over local HTTP under a per-host token path, and
 * relays what a connected page posts (messages, script results, window, panel and find bar events)
 * to the host's side. Each test drives the fixture's host through raw HTTP exchanges and a page
 * event stream from connectPage, which receives events such as "evaluate", "panel", "findbar" or
 * "replaced". The page answers by posting to .host/result, .host/panel, .host/window or
 * .host/find. Effects on the handler side (messages, results, closes, resigns) show only after
 * main.drain() runs the main queue, so a 204 alone never proves delivery.
 */
#include "tests/platform/page_host_fixture.h"
#include "tests/support/poll.h"

namespace stillmoor::platform {
namespace {

// Each case breaks exactly one check (token, Host, Origin, path, body framing, message name, JSON,
// stream query or method) and names the status that check refuses with; sending the same message
// correctly at the end shows the refusals came from the checks and not from the message itself.
TEST_F(PageHostTest, EveryRequestThatFailsACheckIsRefusedWithAClientErrorAndDeliversNothing) {
    // The message path comes from the connected page, so it carries that page's stream; the "no
    // stream named" case builds the path without it and is refused with 400.
    auto page = connectPage();
    const std::string message = address.path(page->messagePath("GetSettings"));
    // The wrong token has the real token's length but is made of one letter that differs from the
    // token's first character, so it can never equal it: a token starting with 'a' gives all 'b's,
    // any other gives all 'a's.
    const std::string wrongToken(address.token.size(), address.token[0] == 'a' ? 'b' : 'a');
    // This body is 13 bytes long, which is why the "two lengths" case sends Content-Length 13 and
    // the chunked case sends a chunk size of hex d.
    const std::string body = R"({"data":"{}"})";
    // The host's own origin goes on every message post, so that in each case only the check under
    // test can fail.
    const std::string origin = "Origin: " + address.origin() + "\r\n";
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", testing::requestText(address, "POST", "/.host/message/GetSettings", body, origin), 403},
        {"no token for a page file", testing::requestText(address, "GET", "/index.html"), 403},
        {"wrong token",
         testing::requestText(address, "POST", "/" + wrongToken + "/.host/message/GetSettings", body, origin), 403},
        {"token without its folder", testing::requestText(address, "GET", "/" + address.token), 403},
        {"token as a prefix", testing::requestText(address, "GET", "/" + address.token + "0/index.html"), 403},
        {"another host name",
         "POST " + message + " HTTP/1.1\r\nHost: attacker.example:" + std::to_string(address.port) +
             "\r\nConnection: close\r\n" + origin + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
             body,
         403},
        {"localhost instead of the address",
         "GET " + address.path("index.html") + " HTTP/1.1\r\nHost: localhost:" + std::to_string(address.port) +
             "\r\nConnection: close\r\n\r\n",
         403},
        {"two Host headers",
         testing::requestText(address, "POST", message, body, "Host: attacker.example\r\n" + origin), 403},
        {"foreign origin", testing::requestText(address, "POST", message, body, "Origin: https://attacker.example\r\n"),
         403},
        {"opaque origin", testing::requestText(address, "POST", message, body, "Origin: null\r\n"), 403},
        {"climbing path", testing::requestText(address, "GET", address.path("../../../secret.txt")), 400},
        {"climbing path, percent-encoded",
         testing::requestText(address, "GET", address.path("%2e%2e/%2e%2e/secret.txt")), 400},
        {"over-long body",
         "POST " + message + " HTTP/1.1\r\nHost: " + address.authority() + "\r\nConnection: close\r\n" + origin +
             "Content-Length: " + std::to_string(platform::PageHostLimits{}.bodyBytes + 1) + "\r\n\r\n" + body,
         413},
        {"body in chunks",
         "POST " + message + " HTTP/1.1\r\nHost: " + address.authority() + "\r\nConnection: close\r\n" + origin +
             "Transfer-Encoding: chunked\r\n\r\n" + "d\r\n" + body + "\r\n0\r\n\r\n",
         411},
        {"body without a length",
         "POST " + message + " HTTP/1.1\r\nHost: " + address.authority() + "\r\nConnection: close\r\n" + origin +
             "\r\n" + body,
         411},
        {"two lengths",
         "POST " + message + " HTTP/1.1\r\nHost: " + address.authority() + "\r\nConnection: close\r\n" + origin +
             "Content-Length: 13\r\nContent-Length: 13\r\n\r\n" + body,
         400},
        {"unregistered message",
         testing::requestText(address, "POST", address.path(".host/message/DeleteStats"), "{}", origin), 404},
        {"body that is no JSON", testing::requestText(address, "POST", message, "{data", origin), 400},
        {"no stream named",
         testing::requestText(address, "POST", address.path(".host/message/GetSettings"), body, origin), 400},
        {"a stream that is no number",
         testing::requestText(address, "POST", address.path(".host/message/GetSettings?stream=x"), body, origin), 400},
        {"other method", testing::requestText(address, "DELETE", address.path("index.html")), 405},
    };
    // Each request goes over its own raw connection; the case name is printed when a status
    // differs.
    for (const auto& c : cases) {
        const auto reply = testing::rawExchange(address.port, c.request);
        EXPECT_EQ(reply.status, c.status) << c.name;
    }
    // Draining runs anything a refused request might have queued; messages staying empty shows
    // that no refused request reached the handler.
    main.drain();
    EXPECT_TRUE(messages.empty());

    // The same message, properly sent, is delivered.
    EXPECT_EQ(testing::rawExchange(address.port, testing::requestText(address, "POST", message, body, origin)).status,
              204);
    // Delivery shows only after the drain, with the body passed on byte for byte as posted.
    main.drain();
    EXPECT_EQ(messages, (std::vector<ScriptMessage>{{"GetSettings", body}}));
}

TEST_F(PageHostTest, OnlyFilesInsideThePageFolderAreServed) {
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    // An empty path serves index.html. A link whose target stays in the folder is served with the
    // target's contents, while one that leads out is answered 404, just like a missing file, a dot
    // file or a file path with a trailing slash.
    const std::vector<Case> cases = {
        {"index.html", 200, "<!doctype html><title>Page</title>"},
        {"", 200, "<!doctype html><title>Page</title>"},
        {"style.css", 200, "body {}"},
        {"alias.css", 200, "body {}"},  // a link that stays inside
        {"leak.txt", 404, ""},          // a link that leads out
        {".hidden", 404, ""},
        {"missing.js", 404, ""},
        {"index.html/", 404, ""},
    };
    for (const auto& c : cases) {
        const auto reply = testing::getAsPage(address, c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        // Bodies are compared only for served files; nothing is expected of a 404's body.
        if (c.status == 200) {
            EXPECT_EQ(reply.body, c.body) << c.path;
        }
    }
    // The content type follows the file's extension and names a charset.
    EXPECT_EQ(testing::getAsPage(address, "style.css").headers["content-type"], "text/css; charset=utf-8");
}

// The page asks whether its host still serves it with HEAD: answered as a GET is, without the body.
TEST_F(PageHostTest, AHeadRequestIsAnsweredAsAGetIsWithoutTheBody) {
    // HEAD on the folder root answers 200 with an empty body, while HEAD under a wrong token is
    // still refused with 403, so HEAD passes the same token check as GET.
    const auto page = testing::rawExchange(address.port, testing::requestText(address, "HEAD", address.path("")));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "");
    const std::string wrongToken(address.token.size(), address.token[0] == 'a' ? 'b' : 'a');
    EXPECT_EQ(testing::rawExchange(address.port, testing::requestText(address, "HEAD", "/" + wrongToken + "/")).status,
              403);
}

TEST_F(PageHostTest, AnswersLetNoOtherSiteReadThemOrFrameThePage) {
    const auto reply = testing::rawExchange(
        address.port,
        testing::requestText(address, "GET", address.path("index.html"), "", "Origin: " + address.origin() + "\r\n"));
    ASSERT_EQ(reply.status, 200);
    // Even when the request names the host's own origin, no reply header grants cross-origin
    // reading.
    for (const auto& [name, value] : reply.headers) EXPECT_FALSE(name.starts_with("access-control-")) << name;
    EXPECT_EQ(reply.headers.at("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.headers.at("x-frame-options"), "DENY");
    EXPECT_NE(reply.headers.at("content-security-policy").find("frame-ancestors 'none'"), std::string::npos);
    // The policy lets the page evaluate script text, which the "evaluate" events need, but only
    // from its own origin.
    EXPECT_NE(reply.headers.at("content-security-policy").find("script-src 'self' 'unsafe-eval';"), std::string::npos);
}

TEST_F(PageHostTest, EachHostHasItsOwnUnguessableToken) {
    // A second host built from the same main queue, workspace and root paths gets an address only
    // once its page is loaded.
    auto other = startPageHost({main, workspace, root.paths()});
    ASSERT_TRUE(other);
    other->webView().loadPage(web / "index.html");
    const auto otherAddress = PageAddress::parse(other->address());
    ASSERT_TRUE(otherAddress);
    // 32 characters for 128 bits puts 4 bits in each character.
    EXPECT_EQ(address.token.size(), 32u);  // 128 bits
    EXPECT_NE(otherAddress->token, address.token);
    EXPECT_NE(otherAddress->port, address.port);
}

// Before loadPage the address is empty, and reload or showWindow open no file, since there is
// nothing to point a browser to.
TEST_F(PageHostTest, NoAddressBeforeAPageIsLoaded) {
    auto other = startPageHost({main, workspace, root.paths()});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->address(), "");
    other->webView().reload();
    other->webView().showWindow();
    EXPECT_TRUE(openedFiles().empty());
}

TEST_F(PageHostTest, RegisteredMessagesReachTheHandlerWithTheirBodiesOnTheMainQueue) {
    auto page = connectPage();
    // Both posts return 204 at once while messages stays empty: the handler is only called from
    // the main queue, in posting order.
    EXPECT_EQ(post(page->messagePath("GetValue"), {{"promiseId", "1"}, {"value", "settings"}, {"data", ""}}), 204);
    EXPECT_EQ(post(page->messagePath("GetSettings"), "text"), 204);
    EXPECT_TRUE(messages.empty());
    main.drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].name, "GetValue");
    EXPECT_EQ(json::parse(messages[0].body), (json{{"promiseId", "1"}, {"value", "settings"}, {"data", ""}}));
    // A posted string arrives as its JSON text, quotes included, as the object above arrives as
    // its JSON serialization.
    EXPECT_EQ(messages[1], (ScriptMessage{"GetSettings", R"("text")"}));
}

TEST_F(PageHostTest, AConnectedPageFinishesALoadAndRunsScriptsInOrderAnsweringCompletions) {
    auto page = connectPage();
    EXPECT_EQ(loads, 1);
    std::vector<std::optional<std::string>> results;
    host->webView().evaluate("first();");
    host->webView().evaluate("document.readyState", [&](const auto& result) { results.push_back(result); });
    host->webView().evaluate("broken(", [&](const auto& result) { results.push_back(result); });

    // Scripts reach the page in the order evaluate was called, each with an id; only evaluations
    // given a completion ask for a reply.
    auto first = page->nextOfKind("evaluate");
    auto second = page->nextOfKind("evaluate");
    auto third = page->nextOfKind("evaluate");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ((*first)["script"], "first();");
    EXPECT_EQ((*first)["reply"], false);
    EXPECT_EQ((*second)["script"], "document.readyState");
    EXPECT_EQ((*second)["reply"], true);

    // The third script is answered first and without a result, so its completion gets nullopt and
    // comes first in results.
    EXPECT_EQ(post(".host/result", {{"id", (*third)["id"]}}), 204);  // the script failed
    EXPECT_EQ(post(".host/result", {{"id", (*second)["id"]}, {"result", "complete"}}), 204);
    // An id is consumed by its first answer; a second answer finds nothing and gets 404.
    EXPECT_EQ(post(".host/result", {{"id", (*second)["id"]}, {"result", "again"}}), 404);
    // The first script asked for no reply, so there is no completion to answer and the post gets
    // 404.
    EXPECT_EQ(post(".host/result", {{"id", (*first)["id"]}, {"result", "unasked"}}), 404);
    main.drain();
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt, "complete"}));
}

TEST_F(PageHostTest, ScriptsFindNoPageWhenNoneIsConnectedOrItGoesAway) {
    std::vector<std::optional<std::string>> results;
    // With no page connected the completion is still called, with nullopt, once the main queue is
    // drained.
    host->webView().evaluate("lost();", [&](const auto& result) { results.push_back(result); });
    main.drain();
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt}));

    auto page = connectPage();
    host->webView().evaluate("waiting();", [&](const auto& result) { results.push_back(result); });
    ASSERT_TRUE(page->nextOfKind("evaluate"));
    // A closing page ends its pending evaluation with nullopt, counts one close, hides the window
    // and ends the stream.
    EXPECT_EQ(post(".host/window", {{"stream", streamId}, {"event", "closing"}}), 204);
    main.drain();
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(host->webView().isWindowVisible());
    EXPECT_TRUE(page->ended());
}

TEST_F(PageHostTest, ShowingOrReloadingOpensThePageOnlyWhileNoPageIsConnected) {
    // With no page connected, showing writes one opener file into the runtime folder holding the
    // host's address, readable and writable by the owner only, and leaves no manual address.
    host->webView().showWindow();
    ASSERT_EQ(openedFiles().size(), 1u);
    const auto file = openedFiles()[0];
    EXPECT_EQ(file.parent_path(), runtime);
    EXPECT_NE(fileText(file).find(host->address()), std::string::npos) << file;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(host->webView().manualAddress(), "");

    auto page = connectPage();
    // The file is removed once a page connects through it.
    EXPECT_FALSE(fs::exists(file)) << "the page was found through it";
    // With a page connected, show and reload become "focus" and "reload" events to the page; no
    // further file is opened.
    host->webView().showWindow();
    EXPECT_TRUE(page->nextOfKind("focus"));
    host->webView().reload();
    EXPECT_TRUE(page->nextOfKind("reload"));
    EXPECT_EQ(openedFiles().size(), 1u);

    // The page leaves to come back: the window did not close.
    EXPECT_EQ(post(".host/window", {{"stream", streamId}, {"event", "closing"}}), 204);
    main.drain();
    // Unlike a close with no reload before it, this closing follows a reload, so closes stays 0
    // and the next connection counts a second load.
    EXPECT_EQ(closes, 0);
    auto reloaded = connectPage();
    EXPECT_EQ(loads, 2);
}

// Showing again while a browser is on its way to the page opens nothing more, until the browser
// has found the page or its file's time is up.
TEST_F(PageHostTest, WhileABrowserIsOnItsWayShowingAgainOpensNothingMore) {
    // 500 rounds of show and reload while the first browser has not arrived still leave one opened
    // file and one entry in the runtime folder.
    for (int i = 0; i < 500; ++i) {
        host->webView().showWindow();
        host->webView().reload();
    }
    ASSERT_EQ(openedFiles().size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(runtime), fs::directory_iterator()), 1);
    EXPECT_EQ(host->webView().manualAddress(), "");

    // Fetching the page as the browser would empties the runtime folder, after which showing opens
    // a second file.
    EXPECT_EQ(testing::getAsPage(address, "index.html").status, 200);
    EXPECT_TRUE(fs::is_empty(runtime));
    host->webView().showWindow();
    EXPECT_EQ(openedFiles().size(), 2u);

    // A browser that never comes: once its file's time is up, showing opens the page again.
    PageHostLimits limits;
    // A restarted host whose opener file lives one second shows a third file, then keeps showing
    // until a fourth appears once that second has passed.
    limits.openerFileTime = std::chrono::seconds(1);
    ASSERT_NO_FATAL_FAILURE(startHost(limits));
    host->webView().showWindow();
    EXPECT_EQ(openedFiles().size(), 3u);
    EXPECT_TRUE(testing::pollUntil([&] {
        host->webView().showWindow();
        return openedFiles().size() == 4;
    }));
}

TEST_F(PageHostTest, APageOpenedLaterTakesTheWindowOver) {
    auto first = connectPage();
    const auto firstId = streamId;
    std::vector<std::optional<std::string>> results;
    host->webView().evaluate("pending();", [&](const auto& result) { results.push_back(result); });
    ASSERT_TRUE(first->nextOfKind("evaluate"));

    // Connecting a second page sends "replaced" to the first, ends its stream, counts a second
    // load and ends the first page's pending evaluation with nullopt.
    auto second = connectPage();
    EXPECT_TRUE(first->nextOfKind("replaced"));
    EXPECT_TRUE(first->ended());
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt}));

    // The page taken over no longer speaks for the window.
    EXPECT_EQ(post(".host/window", {{"stream", firstId}, {"event", "closing"}}), 204);
    main.drain();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(host->webView().isWindowVisible());
    host->webView().evaluate("next();");
    auto event = second->nextOfKind("evaluate");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["script"], "next();");
}

// A page that lost the window may post before it hears so. Nothing it asks for is done: a message
// taken before another page took the window over is dropped on the main queue (the page hears that
// it was taken over), and one posted later is refused with the status that says why.
TEST_F(PageHostTest, APageThatLostTheWindowHasNothingItPostsDoneAndIsToldWhy) {
    auto first = connectPage();
    // This post is taken with 204 before the takeover, yet after the takeover it is dropped, so
    // messages stays empty.
    EXPECT_EQ(post(first->messagePath("GetSettings"), {{"promiseId", "1"}}), 204);
    auto second = connectPage();
    EXPECT_TRUE(first->nextOfKind("replaced"));
    EXPECT_TRUE(messages.empty());

    // After the takeover the replaced page is refused with 409, while the current page is still
    // taken.
    EXPECT_EQ(post(first->messagePath("GetSettings"), {{"promiseId", "2"}}), 409);
    EXPECT_EQ(post(second->messagePath("GetSettings"), {{"promiseId", "3"}}), 204);
    main.drain();
    host->webView().closeWindow();
    // Once the window is closed, every page is refused with 410, so only promise 3 is ever
    // delivered.
    for (const auto* page : {first.get(), second.get()})
        EXPECT_EQ(post(page->messagePath("GetSettings"), {{"promiseId", "4"}}), 410);
    main.drain();
    EXPECT_EQ(messages, (std::vector<ScriptMessage>{{"GetSettings", R"({"promiseId":"3"})"}}));
}

TEST_F(PageHostTest, TheWindowIsVisibleAndMainWhileItsPageIsConnectedAndFocused) {
    EXPECT_FALSE(host->webView().isWindowVisible());
    // After connectPage(true) the window is both visible and main.
    auto page = connectPage(true);
    EXPECT_TRUE(host->webView().isWindowVisible());
    EXPECT_TRUE(host->webView().isMainWindow());

    EXPECT_EQ(post(".host/window", {{"stream", streamId}, {"event", "blur"}}), 204);
    // A second blur while already not main counts no further resign, so resigns stays 1.
    EXPECT_EQ(post(".host/window", {{"stream", streamId}, {"event", "blur"}}), 204);
    main.drain();
    EXPECT_EQ(resigns, 1);
    EXPECT_FALSE(host->webView().isMainWindow());
    EXPECT_EQ(post(".host/window", {{"stream", streamId}, {"event", "focus"}}), 204);
    // Focus makes the window main again without a drain.
    EXPECT_TRUE(host->webView().isMainWindow());
}

TEST_F(PageHostTest, ClosingTheWindowTellsThePageAndTheHandler) {
    auto page = connectPage();
    // Closing from the host side counts the close at once, sends "close" to the page, ends its
    // stream and hides the window.
    host->webView().closeWindow();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(page->nextOfKind("close"));
    EXPECT_TRUE(page->ended());
    EXPECT_FALSE(host->webView().isWindowVisible());
}

TEST_F(PageHostTest, ThePageZoomReachesThePageWhenSetAndWhenItConnects) {
    host->webView().setPageZoom(1.1);
    // A zoom set before the page connects reaches it in the "hello" event; a later change comes as
    // a "zoom" event.
    auto page = std::make_unique<PageEventStream>(address);
    auto hello = page->nextOfKind("hello");
    ASSERT_TRUE(hello);
    EXPECT_DOUBLE_EQ((*hello)["zoom"].get<double>(), 1.1);
    host->webView().setPageZoom(1.025);
    auto zoom = page->nextOfKind("zoom");
    ASSERT_TRUE(zoom);
    EXPECT_DOUBLE_EQ((*zoom)["zoom"].get<double>(), 1.025);
}

TEST_F(PageHostTest, APanelIsShownByThePageAndAnsweredWithPathsBelowTheRoot) {
    const auto r = root.path();
    fs::create_directories(r / "Applications/Editor.app/Contents");
    writeFile(r / "Users/tester/Desktop/list.txt", "a\n");
    auto page = connectPage();

    std::vector<OpenPanelResult> opened;
    // The panel's folder is told to the page relative to the root: r / "Applications" becomes
    // "/Applications".
    host->filePanels().beginOpenPanel({true, false, true, {"app", "APP"}, r / "Applications", {}},
                                      [&](const OpenPanelResult& result) { opened.push_back(result); });
    auto panel = page->nextOfKind("panel");
    ASSERT_TRUE(panel);
    EXPECT_EQ((*panel)["mode"], "open");
    EXPECT_EQ((*panel)["folder"], "/Applications");
    EXPECT_EQ((*panel)["types"], (json{"app", "APP"}));
    const std::string id = std::to_string((*panel)["panel"].get<std::uint64_t>());

    const auto listing = testing::getAsPage(address, ".host/panel/" + id + "/list?folder=/Applications");
    ASSERT_EQ(listing.status, 200);
    EXPECT_EQ(json::parse(listing.body)["entries"],
              (json{{{"name", "Editor.app"}, {"folder", false}, {"selectable", true}},
                    {{"name", "Stillmoor Blocker.app"}, {"folder", false}, {"selectable", true}}}));
    // A folder that climbs above the panel's folder and an unknown panel id are both answered 404.
    EXPECT_EQ(testing::getAsPage(address, ".host/panel/" + id + "/list?folder=/Applications/../..").status, 404);
    EXPECT_EQ(testing::getAsPage(address, ".host/panel/999/list?folder=/").status, 404);

    // Items the panel does not offer, a file outside its folder or a path that climbs, are refused
    // with 400 and leave the panel open, so nothing is opened yet.
    EXPECT_EQ(post(".host/panel/" + id + "/answer", {{"items", {"/Users/tester/Desktop/list.txt"}}}), 400);
    EXPECT_EQ(post(".host/panel/" + id + "/answer", {{"items", {"/Applications/../../secret"}}}), 400);
    main.drain();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(post(".host/panel/" + id + "/answer", {{"items", {"/Applications/Editor.app"}}}), 204);
    // The accepted answer closes the panel; a later answer finds no panel and gets 404.
    EXPECT_EQ(post(".host/panel/" + id + "/answer", {{"cancel", true}}), 404);  // answered already
    main.drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].response, PanelResponse::ok);
    // The page's paths are mapped back under the root before they reach the completion.
    EXPECT_EQ(opened[0].paths, (std::vector<fs::path>{r / "Applications/Editor.app"}));

    std::vector<SavePanelResult> saved;
    host->filePanels().beginSavePanel({"Export URLs to file...", "Work Websites", {"txt"}, r / "Users/tester/Desktop"},
                                      [&](const SavePanelResult& result) { saved.push_back(result); });
    auto save = page->nextOfKind("panel");
    ASSERT_TRUE(save);
    EXPECT_EQ((*save)["title"], "Export URLs to file...");
    EXPECT_EQ((*save)["name"], "Work Websites");
    EXPECT_EQ((*save)["folder"], "/Users/tester/Desktop");
    const std::string saveId = std::to_string((*save)["panel"].get<std::uint64_t>());
    // A name that climbs out of the folder is refused with 400.
    EXPECT_EQ(post(".host/panel/" + saveId + "/answer", {{"folder", "/Users/tester/Desktop"}, {"name", "../x"}}), 400);
    EXPECT_EQ(
        post(".host/panel/" + saveId + "/answer", {{"folder", "/Users/tester/Desktop"}, {"name", "Work Websites"}}),
        204);
    main.drain();
    ASSERT_EQ(saved.size(), 1u);
    // The chosen name gains the panel's first type as its extension: "Work Websites" becomes "Work
    // Websites.txt".
    EXPECT_EQ(saved[0].path, r / "Users/tester/Desktop/Work Websites.txt");
}

TEST_F(PageHostTest, APanelWithoutAPageOrWhosePageGoesIsCancelled) {
    std::vector<PanelResponse> responses;
    auto record = [&](const OpenPanelResult& result) { responses.push_back(result.response); };
    // Without a page the panel is cancelled at once, the completion running on the main queue.
    host->filePanels().beginOpenPanel({}, record);
    main.drain();
    EXPECT_EQ(responses, (std::vector<PanelResponse>{PanelResponse::cancel}));

    auto page = connectPage();
    host->filePanels().beginOpenPanel({}, record);
    auto panel = page->nextOfKind("panel");
    ASSERT_TRUE(panel);
    const std::string id = std::to_string((*panel)["panel"].get<std::uint64_t>());
    EXPECT_EQ(post(".host/panel/" + id + "/answer", {{"cancel", true}}), 204);
    host->filePanels().beginOpenPanel({}, record);
    ASSERT_TRUE(page->nextOfKind("panel"));
    // A page that closes cancels its open panel, giving the third cancel after the explicit one.
    EXPECT_EQ(post(".host/window", {{"stream", streamId}, {"event", "closing"}}), 204);
    main.drain();
    EXPECT_EQ(responses, (std::vector<PanelResponse>(3, PanelResponse::cancel)));
}

TEST_F(PageHostTest, TheFindBarIsThePagesAndReportsWhatTheUserDoes) {
    std::vector<std::string> actions;
    host->findBar().setHandlers({[&](const std::string& text) { actions.push_back("text " + text); },
                                 [&] { actions.push_back("next"); }, [&] { actions.push_back("previous"); },
                                 [&] { actions.push_back("done"); }});
    host->findBar().show();
    EXPECT_TRUE(host->findBar().isVisible());
    auto page = connectPage();
    // The bar shown before the page connected is replayed to it as a "show" event.
    auto shown = page->nextOfKind("findbar");  // a page that connects finds the bar as it was
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["action"], "show");
    host->findBar().focusSearchField();
    EXPECT_EQ((*page->nextOfKind("findbar"))["action"], "focus");

    for (const json& event : {json{{"action", "text"}, {"text", "it's"}}, json{{"action", "next"}},
                              json{{"action", "previous"}}, json{{"action", "done"}}}) {
        auto body = event;
        body["stream"] = streamId;
        EXPECT_EQ(post(".host/find", body), 204);
    }
    // This post still gets 204, but no handler runs for it.
    EXPECT_EQ(post(".host/find", {{"stream", streamId + 100}, {"action", "next"}}), 204);  // not the window's page
    main.drain();
    // The page's actions reach the handlers in posting order after the drain, and "done" leaves
    // the bar hidden.
    EXPECT_EQ(actions, (std::vector<std::string>{"text it's", "next", "previous", "done"}));
    EXPECT_FALSE(host->findBar().isVisible());

    // The page reporting "shown" makes the bar visible on the host side without a drain; hiding
    // from the host sends "hide".
    EXPECT_EQ(post(".host/find", {{"stream", streamId}, {"action", "shown"}}), 204);
    EXPECT_TRUE(host->findBar().isVisible());
    host->findBar().hide();
    EXPECT_EQ((*page->nextOfKind("findbar"))["action"], "hide");
    EXPECT_FALSE(host->findBar().isVisible());
}

}  // namespace
}  // namespace stillmoor::platform
