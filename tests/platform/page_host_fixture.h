/*
 * A shared fixture for the page host tests. It lays out a web folder inside a temporary root, with
 * a hidden file and links leading inside and outside that folder, starts a host over it, and
 * records what reaches the web view's handlers. startHost replaces the running host and loads the
 * page again, so a test that needs other limits calls it after SetUp has started one with the
 * defaults. The fake main queue runs nothing until a test drains it, which connectPage does once
 * the host has greeted the page.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_workspace.h"
#include "platform/page_host.h"
#include "tests/support/page_client.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::PageAddress;
using testing::PageEventStream;

// Creates any missing parent folders and replaces an existing file.
inline void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
inline std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A host over a page folder in a temporary root, with every handler recording what reaches it.
class PageHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(web / "index.html", "<!doctype html><title>Page</title>");
        writeFile(web / "style.css", "body {}");
        writeFile(web / ".hidden", "secret");
        writeFile(root.path() / "secret.txt", "outside");
        // leak.txt leads outside the web folder, and alias.css stays inside it.
        fs::create_symlink(root.path() / "secret.txt", web / "leak.txt");
        fs::create_symlink(web / "style.css", web / "alias.css");
        fs::create_directories(runtime);
        // Owner-only permissions; one test loosens them to see the host fall back to a private
        // folder.
        fs::permissions(runtime, fs::perms::owner_all);
        ASSERT_NO_FATAL_FAILURE(startHost({}));
    }

    // A host in place of the one running, with `limits`.
    void startHost(PageHostLimits limits) {
        // The running host is destroyed before its replacement starts.
        host.reset();
        host = startPageHost({main, workspace, root.paths(), runtime, limits});
        ASSERT_TRUE(host);
        host->webView().setHandlers(
            {"GetSettings", "GetValue"},
            {[this] { ++loads; }, [this](const ScriptMessage& message) { messages.push_back(message); },
             [this] { ++resigns; }, [this] { ++closes; }});
        host->webView().loadPage(web / "index.html");
        auto parsed = PageAddress::parse(host->address());
        ASSERT_TRUE(parsed) << host->address();
        address = *parsed;
    }

    // The page's stream, once the host has greeted it; its load has finished by then.
    std::unique_ptr<PageEventStream> connectPage(bool focused = false) {
        auto stream = std::make_unique<PageEventStream>(address, focused);
        auto hello = stream->nextOfKind("hello");
        EXPECT_TRUE(hello);
        // Keeps the stream id the hello event carries.
        if (hello) streamId = (*hello)["stream"].get<std::uint64_t>();
        main.drain();
        return stream;
    }

    int post(const std::string& path, const json& body) { return testing::postAsPage(address, path, body.dump()); }

    // The files the workspace was asked to open, in order.
    std::vector<fs::path> openedFiles() const {
        std::vector<fs::path> opened;
        for (const auto& request : workspace.requests()) {
            // Any openURL request fails the test: the host must hand out a file, never its
            // address.
            EXPECT_NE(request.action, FakeWorkspace::Action::openURL) << "the address itself was handed out";
            if (request.action == FakeWorkspace::Action::openFile) opened.emplace_back(request.target);
        }
        return opened;
    }

    testing::TempRoot root;
    fs::path web = root.path() / "Applications/Stillmoor Blocker.app/Contents/Resources/web";
    fs::path runtime = root.path() / "run/user/1000";
    FakeSerialQueue main{"main"};
    FakeWorkspace workspace;
    std::unique_ptr<PageHost> host;
    PageAddress address;
    std::uint64_t streamId = 0;

    int loads = 0;
    int resigns = 0;
    int closes = 0;
    std::vector<ScriptMessage> messages;
};

}  // namespace stillmoor::platform
