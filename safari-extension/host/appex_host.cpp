// A stand-in for Safari: loads the AppexRelay plug-in, plays the pages and messages that standard
// input describes, one JSON object a line, and prints what the handler did, one JSON object a line.
//
//   appex_host [PLUGIN] < script
//
// Without PLUGIN it loads the Safari extension that the application bundle installed under the root
// ($STILLMOOR_ROOT, else "/") carries, as Safari finds it: the executable its Info.plist names.
// Like Safari, the plug-in then reads the block state the agent of that root publishes.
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
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/plugin_loader.h"
#include "platform/property_list.h"
#include "platform/standard_descriptors.h"
#include "safari-extension/safari_host.h"
#include "shared/product.h"

namespace stillmoor::appex {
namespace {

using Json = nlohmann::json;

using stillmoor::platform::ConditionVariable;
using stillmoor::platform::Mutex;
using stillmoor::platform::MutexLock;

// Lines come from this thread and the answer thread; each is printed whole.
Mutex outputMutex;

void print(const Json& line) {
    MutexLock lock(outputMutex);
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

// Answers the handler's queries later, on a thread of its own, as Safari does.
class AnswerThread {
public:
    AnswerThread() : worker_([this] { serve(); }) {}
    ~AnswerThread() {
        {
            MutexLock lock(mutex_);
            stopping_ = true;
        }
        wake_.notifyAll();
        worker_.join();
    }

    void post(std::function<void()> answer) {
        {
            MutexLock lock(mutex_);
            answers_.push_back(std::move(answer));
            ++outstanding_;
        }
        wake_.notifyAll();
    }

    // Returns once every query, including those that answers asked in turn, has been answered.
    void waitUntilIdle() {
        MutexLock lock(mutex_);
        while (outstanding_ != 0) wake_.wait(mutex_);
    }

private:
    void serve() {
        MutexLock lock(mutex_);
        for (;;) {
            while (!stopping_ && answers_.empty()) wake_.wait(mutex_);
            if (answers_.empty()) return;
            auto answer = std::move(answers_.front());
            answers_.pop_front();
            lock.unlock();
            answer();  // may post further answers before this one counts as done
            lock.lock();
            --outstanding_;
            wake_.notifyAll();
        }
    }

    Mutex mutex_;
    ConditionVariable wake_;
    std::deque<std::function<void()>> answers_ GUARDED_BY(mutex_);
    int outstanding_ GUARDED_BY(mutex_) = 0;
    bool stopping_ GUARDED_BY(mutex_) = false;
    // Last: it starts serving as soon as it is made.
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

// The script's longest line: a page address of some megabytes fits.
constexpr std::size_t kMostLineBytes = 16 * 1024 * 1024;

enum class LineRead { line, end, tooLong };

LineRead readLine(std::istream& in, std::string& line) {
    line.clear();
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == '\n') return LineRead::line;
        if (line.size() == kMostLineBytes) return LineRead::tooLong;
        line.push_back(static_cast<char>(c));
    }
    return line.empty() ? LineRead::end : LineRead::line;
}

// Safari's side of the play: the handlers it made and the pages it shows.
class Player {
public:
    explicit Player(MakeHandlerFunction makeHandler) : makeHandler_(makeHandler) {}

    // Safari makes the first handler before any page is shown.
    bool begin() { return addHandler(); }

    // What went wrong, if the play cannot go on.
    std::optional<std::string> play(const Json& command) {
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
            if (!addHandler()) return "the plug-in made no handler";
        } else if (command.contains("toolbar")) {
            handlers_.back()->toolbarItemClicked(std::make_shared<Window>());
        } else if (!pageName.empty()) {
            PageSetup setup{
                .active = command.value("active", true),
                .privateBrowsing = command.value("private", false),
                .window = command.value("window", true),
                .properties = command.value("properties", true),
            };
            pages_[pageName] = std::make_shared<Page>(pageName, setup, answers_);
        } else {
            return "unknown command: " + command.dump();
        }
        return std::nullopt;
    }

private:
    bool addHandler() {
        handlers_.emplace_back(makeHandler_(kHostInterfaceVersion));
        return handlers_.back() != nullptr;
    }

    void send(const std::string& name, const std::string& pageName) {
        auto page = pages_.find(pageName);
        handlers_.back()->messageReceived(name, page == pages_.end() ? nullptr : page->second);
        answers_.waitUntilIdle();
    }

    MakeHandlerFunction makeHandler_;
    AnswerThread answers_;
    std::vector<std::unique_ptr<SafariExtensionHandlerBase>> handlers_;
    std::map<std::string, std::shared_ptr<Page>> pages_;
};

int play(MakeHandlerFunction makeHandler) {
    Player player(makeHandler);
    if (!player.begin()) return fail("the plug-in made no handler");
    std::string line;
    for (LineRead read; (read = readLine(std::cin, line)) != LineRead::end;) {
        if (read == LineRead::tooLong) return fail("a script line longer than " + std::to_string(kMostLineBytes));
        if (line.empty()) continue;
        const auto command = stillmoor::platform::parseBoundedJson(line, {.maxBytes = kMostLineBytes});
        if (!command || !command->is_object()) return fail("not a JSON object: " + line);
        // A member of another type than the command takes ends the play, as a line that is no
        // object does.
        try {
            if (auto failure = player.play(*command)) return fail(*failure);
        } catch (const Json::exception& error) {
            return fail(std::string("unreadable command: ") + error.what());
        }
    }
    return 0;
}

// The executable of the Safari extension in the application bundle under the root, as its
// Info.plist names it; empty when the bundle names none.
std::filesystem::path installedPlugin(const std::filesystem::path& bundle) {
    const auto info = stillmoor::platform::readPropertyListFile(bundle / "Contents/Info.plist");
    if (!info || !info->is_object()) return {};
    const auto executable = info->value("CFBundleExecutable", Json());
    if (!executable.is_string()) return {};
    const auto name = executable.get<std::string>();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
    return bundle / "Contents/MacOS" / name;
}

}  // namespace
}  // namespace stillmoor::appex

int main(int argc, char** argv) {
    using namespace stillmoor::appex;
    // The extension opens the shared defaults' files: none may take a standard descriptor's number.
    stillmoor::platform::openClosedStandardDescriptors();
    // The script is read a character at a time: from the stream's own buffer, not a C stdio call each.
    std::ios::sync_with_stdio(false);
    if (argc > 2) return fail("usage: appex_host [PLUGIN] < script");
    std::filesystem::path plugin;
    if (argc == 2) {
        plugin = argv[1];
    } else {
        const auto bundle =
            stillmoor::platform::Paths::fromEnvironment().resolve(stillmoor::shared::kSafariExtensionBundle);
        plugin = installedPlugin(bundle);
        if (plugin.empty()) return fail("no Safari extension installed at " + bundle.string());
    }
    auto entry = stillmoor::platform::loadPluginSymbol(plugin, kMakeHandlerSymbol);
    if (!entry.address) return fail(entry.error);
    const int status = play(reinterpret_cast<MakeHandlerFunction>(entry.address));
    // The plug-in's refresh timer keeps running on its own thread; ending here spares it from
    // meeting this program's statics as they are torn down.
    std::cout.flush();
    std::_Exit(status);
}
