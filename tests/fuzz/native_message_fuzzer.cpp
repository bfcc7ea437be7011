#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <variant>

#include "relay/extension_commands.h"
#include "relay/framing.h"
#include "tests/fuzz/fuzz_input.h"

namespace stillmoor {
namespace {

class Bytes final : public relay::ByteSource {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* into, std::size_t size) override {
        std::size_t count = std::min(size, bytes_.size());
        if (count > 0) std::memcpy(into, bytes_.data(), count);
        bytes_.remove_prefix(count);
        return count;
    }

private:
    std::string_view bytes_;
};

}  // namespace
}  // namespace stillmoor

// A relay's standard input: frames as the browser sends them, each message read as an extension
// command and counted as the relay counts browsing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    Bytes input(fuzz::text(data, size));
    relay::BrowserCounters counters;
    for (;;) {
        auto frame = relay::readFrame(input);
        if (std::holds_alternative<relay::EndOfInput>(frame)) break;
        auto* message = std::get_if<relay::IncomingMessage>(&frame);
        if (!message) continue;
        auto command = relay::readExtensionCommand(message->text);
        if (auto* report = std::get_if<relay::CountBrowsing>(&command)) {
            relay::countBrowsing(counters, *report, fuzz::kNowSeconds);
        }
    }
    return 0;
}
