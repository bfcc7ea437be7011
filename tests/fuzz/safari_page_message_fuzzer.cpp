#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_user_defaults.h"
#include "safari-extension/extension_state.h"
#include "safari-extension/page_messages.h"
#include "safari-extension/safari_extension_handler.h"
#include "shared/shared_defaults_keys.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace stillmoor;
using namespace stillmoor::appex;
using Json = nlohmann::json;
namespace keys = shared_defaults;

// What the agent publishes: website rules with exceptions, wildcards, a YouTube channel and the
// site itself, the adult-content rule and an allowance, so every matcher has rules to try.
constexpr std::string_view kPublishedBlocks = R"({"blocks":{
  "Focus":{"lock":"none","password":"","randomTextLength":"","titleList":[],"allowanceList":[],
    "blockList":["news.example","*.social.example","example.org/games/*","youtube.com/@distracting","*.xxx"],
    "exceptionList":["news.example/weather","youtube.com/@lectures"]},
  "Evening":{"lock":"timed","password":"","randomTextLength":"30","titleList":["Shopping"],
    "allowanceList":["shop.example"],
    "blockList":["youtube.com","video.example/watch?v=*","","ftp://files.example"],
    "exceptionList":["consent.youtube.com"]}}})";

// Safari for the target: each query is answered later, in order, when the target drains them.
class Answers {
public:
    void post(std::function<void()> answer) { pending_.push_back(std::move(answer)); }
    void drain() {
        while (!pending_.empty()) {
            auto answer = std::move(pending_.front());
            pending_.pop_front();
            answer();
        }
    }

private:
    std::deque<std::function<void()>> pending_;
};

// The kinds of page the handler tells apart.
struct PageSetup {
    bool hasProperties = true;
    bool active = true;
    bool privateBrowsing = false;
    bool hasWindow = true;
};

// A page that records what the extension tells it; the tab it is in is closed by counting.
class RecordingPage final : public SafariPage, public std::enable_shared_from_this<RecordingPage> {
public:
    RecordingPage(Answers& answers, PageSetup setup) : answers_(answers), setup_(setup) {}

    void getContainingTab(std::function<void(std::shared_ptr<SafariTab>)> completion) override {
        answers_.post([self = shared_from_this(), completion = std::move(completion)] {
            completion(std::make_shared<Tab>(self));
        });
    }
    void getPageProperties(std::function<void(std::optional<SafariPageProperties>)> completion) override {
        answers_.post([self = shared_from_this(), completion = std::move(completion)] {
            if (!self->setup_.hasProperties) return completion(std::nullopt);
            completion(SafariPageProperties{self->setup_.active, self->setup_.privateBrowsing});
        });
    }
    void dispatchMessageToScript(std::string_view name, const Json& userInfo) override {
        // Safari carries a dictionary of texts to the page: any other value, or a text that is
        // not UTF-8, could not reach the script.
        if (name != kResponseMessage || !userInfo.is_object()) std::abort();
        for (const auto& [key, value] : userInfo.items()) {
            if (!value.is_string()) std::abort();
        }
        userInfo.dump();  // throws on a text that is not UTF-8
        ++answers;
    }

    int answers = 0;  // responses and closed tabs

private:
    class Tab final : public SafariTab {
    public:
        explicit Tab(std::shared_ptr<RecordingPage> page) : page_(std::move(page)) {}
        void getContainingWindow(std::function<void(std::shared_ptr<SafariWindow>)> completion) override {
            page_->answers_.post([page = page_, completion = std::move(completion)] {
                completion(page->setup_.hasWindow ? std::make_shared<SafariWindow>() : nullptr);
            });
        }
        void close() override { ++page_->answers; }

    private:
        std::shared_ptr<RecordingPage> page_;
    };

    Answers& answers_;
    PageSetup setup_;
};

}  // namespace

// The page script's messages as Safari hands them to the extension's handler: each line of the
// input is one message name (its user info carries nothing the handler reads). Each goes to a page
// of every kind the handler tells apart, and to none, and every query it causes is answered before
// the next. Then the counts are handed over, by a closed tab and by the refresh timer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::FakeClock clock{Date::fromSecondsSince1970(fuzz::kNowSeconds)};
    platform::FakeUserDefaults suite;
    platform::FakeDispatch dispatch{&clock};
    suite.set(keys::kBlockListInfoKey, std::string(kPublishedBlocks));
    suite.set(keys::kStatsEnabledKey, "true");
    suite.set(keys::kStatsEnabledIncognitoKey, "false");
    suite.set(keys::kBlockInactiveKey, "false");
    ExtensionState state({clock, &suite, dispatch});
    SafariExtensionHandler handler(state);

    Answers answers;
    std::vector<std::shared_ptr<RecordingPage>> pages;
    for (PageSetup setup : {PageSetup{}, PageSetup{.active = false}, PageSetup{.privateBrowsing = true},
                            PageSetup{.hasWindow = false}, PageSetup{.hasProperties = false}}) {
        pages.push_back(std::make_shared<RecordingPage>(answers, setup));
    }

    std::string_view rest = fuzz::text(data, size);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

        handler.messageReceived(name, nullptr);
        for (const auto& page : pages) {
            const int before = page->answers;
            handler.messageReceived(name, page);
            answers.drain();
            // A message is answered once at most: by a response or by closing the tab.
            if (page->answers > before + 1) std::abort();
        }
    }

    handler.messageReceived("tabClose@", nullptr);
    clock.advance(60);
    for (const auto& timer : dispatch.timers()) timer->fire();
    return 0;
}
