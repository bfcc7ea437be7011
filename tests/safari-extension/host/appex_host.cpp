// A stand-in for Safari: loads the AppexRelay plug-in, plays the pages and messages that standard
// input describes, one JSON object a line, and prints what the handler did, one JSON object a line.
//
//   appex_host PLUGIN < script
//
// Script lines:
//   {"page": "p", "active": true, "private": false, "window": true, "properties": true}
//       makes or replaces page "p" (every member optional, shown with its default)
//   {"send": "url@1@1@https://example.com", "page": "p"}
//       hands the message to the handler and waits until every query it caused has been answered
//   {"repeatFor": 2.5, "page": "p", "messages": ["stats@a.example", "tabClose@"]}
//       sends the messages in turn, again and again, for that many seconds
//   {"handler": "new"}    makes a further handler instance
//   {"toolbar": "click"}  clicks the toolbar item
// Printed:
//   {"page": "p", "message": "response", "userInfo": {...}}   a message to the page's script
//   {"page": "p", "tabClosed": true}                          the page's tab was closed
//   {"sent": "...", "page": "p"}                              a message was handled to its end
//   {"repeated": 12}                                          rounds of a repeatFor
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/plugin_loader.h"
#include "safari-extension/safari_host.h"

namespace {

using Json = nlohmann::json;
using namespace stillmoor::appex;

std::mutex outputMutex;

void print(const Json& line) {
    std::lock_guard lock(outputMutex);
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

// Answers the handler's queries later, on a thread of its own, as Safari does.
class AnswerThread {
public:
    AnswerThread() : worker_([this] { serve(); }) {}
    ~AnswerThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    void post(std::function<void()> answer) {
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
            ++outstanding_;
        }
        wake_.notify_all();
    }

    // Returns once every query, including those that answers asked in turn, has been answered.
    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return outstanding_ == 0; });
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !answers_.empty(); });
            if (answers_.empty()) return;
            auto answer = std::move(answers_.front());
            answers_.pop_front();
            lock.unlock();
            answer();  // may post further answers before this one counts as done
            lock.lock();
            --outstanding_;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> answers_;
    int outstanding_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

struct PageSetup {
    bool active = true;
    bool privateBrowsing = false;
    bool window = true;
    bool properties = true;
};

class Window final : public SafariWindow {};

class Tab final : public SafariTab {
public:
    Tab(std::string page, PageSetup setup, AnswerThread& answers)
        : page_(std::move(page)), setup_(setup), answers_(answers) {}

    void getContainingWindow(std::function<void(std::shared_ptr<SafariWindow>)> completion) override {
        answers_.post([hasWindow = setup_.window, completion = std::move(completion)] {
            completion(hasWindow ? std::make_shared<Window>() : nullptr);
        });
    }
    void close() override { print({{"page", page_}, {"tabClosed", true}}); }

private:
    std::string page_;
    PageSetup setup_;
    AnswerThread& answers_;
};

class Page final : public SafariPage {
public:
    Page(std::string name, PageSetup setup, AnswerThread& answers)
        : name_(std::move(name)), setup_(setup), answers_(answers) {}

    void getContainingTab(std::function<void(std::shared_ptr<SafariTab>)> completion) override {
        answers_.post(
            [this, completion = std::move(completion)] { completion(std::make_shared<Tab>(name_, setup_, answers_)); });
    }
    void getPageProperties(std::function<void(std::optional<SafariPageProperties>)> completion) override {
        answers_.post([setup = setup_, completion = std::move(completion)] {
            if (!setup.properties) return completion(std::nullopt);
            completion(SafariPageProperties{.isActive = setup.active, .usesPrivateBrowsing = setup.privateBrowsing});
        });
    }
    void dispatchMessageToScript(std::string_view name, const Json& userInfo) override {
        print({{"page", name_}, {"message", name}, {"userInfo", userInfo}});
    }

private:
    std::string name_;
    PageSetup setup_;
    AnswerThread& answers_;
};

int fail(const std::string& reason) {
    std::cerr << "appex_host: " << reason << '\n';
    return 1;
}

int play(MakeHandlerFunction makeHandler) {
    AnswerThread answers;
    std::vector<std::unique_ptr<SafariExtensionHandlerBase>> handlers;
    handlers.emplace_back(makeHandler(kHostInterfaceVersion));
    if (!handlers.back()) return fail("the plug-in made no handler");
    std::map<std::string, std::shared_ptr<Page>> pages;

    auto send = [&](const std::string& name, const std::string& pageName) {
        auto page = pages.find(pageName);
        handlers.back()->messageReceived(name, page == pages.end() ? nullptr : page->second);
        answers.waitUntilIdle();
    };

    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        const Json command = Json::parse(line, nullptr, false);
        if (!command.is_object()) return fail("not a JSON object: " + line);
        const std::string pageName = command.value("page", "");
        if (command.contains("send")) {
            send(command.at("send").get<std::string>(), pageName);
            print({{"sent", command.at("send")}, {"page", pageName}});
        } else if (command.contains("repeatFor")) {
            const auto messages = command.at("messages").get<std::vector<std::string>>();
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(command.at("repeatFor").get<double>());
            long rounds = 0;
            for (; std::chrono::steady_clock::now() < end; ++rounds) {
                for (const auto& message : messages) send(message, pageName);
            }
            print({{"repeated", rounds}});
        } else if (command.contains("handler")) {
            handlers.emplace_back(makeHandler(kHostInterfaceVersion));
            if (!handlers.back()) return fail("the plug-in made no handler");
        } else if (command.contains("toolbar")) {
            handlers.back()->toolbarItemClicked(std::make_shared<Window>());
        } else if (!pageName.empty()) {
            PageSetup setup{
                .active = command.value("active", true),
                .privateBrowsing = command.value("private", false),
                .window = command.value("window", true),
                .properties = command.value("properties", true),
            };
            pages[pageName] = std::make_shared<Page>(pageName, setup, answers);
        } else {
            return fail("unknown command: " + line);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: appex_host PLUGIN < script");
    auto entry = stillmoor::platform::loadPluginSymbol(argv[1], kMakeHandlerSymbol);
    if (!entry.address) return fail(entry.error);
    const int status = play(reinterpret_cast<MakeHandlerFunction>(entry.address));
    // The plug-in's refresh timer keeps running on its own thread; ending here spares it from
    // meeting this program's statics as they are torn down.
    std::cout.flush();
    std::_Exit(status);
}
