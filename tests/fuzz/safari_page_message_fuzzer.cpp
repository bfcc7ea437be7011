#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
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
#include "tests/safari-extension/fake_safari.h"

namespace stillmoor::appex {
namespace {

namespace keys = shared::shared_defaults;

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

// What the page may be told: one "response" with a dictionary of texts. Safari carries nothing
// else to the script, nor a text that is not UTF-8.
void checkToldOnly(const testing::FakePage& page, std::size_t from) {
    for (std::size_t i = from; i < page.responses.size(); ++i) {
        const auto& userInfo = page.responses[i];
        if (page.messageNames[i] != kResponseMessage || !userInfo.is_object()) std::abort();
        for (const auto& [key, value] : userInfo.items()) {
            if (!value.is_string()) std::abort();
        }
        userInfo.dump();  // throws on a text that is not UTF-8
    }
}

}  // namespace
}  // namespace stillmoor::appex

// The page script's messages as Safari hands them to the extension's handler: each line of the
// input is one message name (its user info carries nothing the handler reads). Each goes to a page
// of every kind the handler tells apart, and to none, and every query it causes is answered before
// the next. Then the counts are handed over, by a closed tab and by the refresh timer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    using namespace stillmoor::appex;
    platform::FakeClock clock{Date::fromSecondsSince1970(fuzz::kNowSeconds)};
    platform::FakeUserDefaults suite;
    platform::FakeDispatch dispatch{&clock};
    // Ignored: the fake suite takes every write.
    (void)suite.set(keys::kBlockListInfoKey, std::string(kPublishedBlocks));
    (void)suite.set(keys::kStatsEnabledKey, "true");
    (void)suite.set(keys::kStatsEnabledIncognitoKey, "false");
    (void)suite.set(keys::kBlockInactiveKey, "false");
    std::ostringstream log;
    ExtensionState state({clock, &suite, dispatch, log});
    SafariExtensionHandler handler(state);

    testing::FakeSafari safari;
    std::vector<std::shared_ptr<testing::FakePage>> pages;
    for (testing::PageSetup setup :
         {testing::PageSetup{}, testing::PageSetup{.active = false}, testing::PageSetup{.privateBrowsing = true},
          testing::PageSetup{.window = false}, testing::PageSetup{.properties = false}}) {
        pages.push_back(std::make_shared<testing::FakePage>(safari, setup));
    }

    std::string_view rest = fuzz::text(data, size);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

        handler.messageReceived(name, nullptr);
        for (const auto& page : pages) {
            const std::size_t told = page->responses.size();
            const int closed = page->tabsClosed;
            handler.messageReceived(name, page);
            safari.answerAll();
            checkToldOnly(*page, told);
            // A message is answered once at most: by a response or by closing the tab.
            if (page->responses.size() - told + static_cast<std::size_t>(page->tabsClosed - closed) > 1) std::abort();
        }
    }

    handler.messageReceived("tabClose@", nullptr);
    clock.advance(60);
    for (const auto& timer : dispatch.timers()) timer->fire();
    return 0;
}
