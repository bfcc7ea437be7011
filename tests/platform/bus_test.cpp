#include "platform/linux/bus.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"

namespace stillmoor::platform {
namespace {

// `c` in the bytes UTF-8 would give it, surrogates included.
std::string encoded(char32_t c) {
    auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (c < 0x80) return {byte(c)};
    if (c < 0x800) return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
    if (c < 0x10000) return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
    return {byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)),
            byte(0x80 | (c & 0x3F))};
}

// What a message made by sd-bus carries of `text` as a string; none when sd-bus refuses it.
std::optional<std::string> carried(sd_bus* bus, const std::string& text) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus, &raw, "/org/example/Text", "org.example.Text", "Sent") < 0) return std::nullopt;
    MessagePtr message(raw);
    const char* read = nullptr;
    if (sd_bus_message_append(message.get(), "s", text.c_str()) < 0 || sd_bus_message_seal(message.get(), 1, 0) < 0 ||
        sd_bus_message_rewind(message.get(), 1) < 0 || sd_bus_message_read(message.get(), "s", &read) < 0)
        return std::nullopt;
    return std::string(read);
}

// Whether busText agrees with sd-bus on `text`: it leaves the text as it is when sd-bus carries it
// whole, and makes of it otherwise what sd-bus carries whole.
bool agree(sd_bus* bus, const std::string& text) {
    const bool whole = carried(bus, text) == text;
    const std::string made = busText(text);
    return whole == (made == text) && (whole || carried(bus, made) == made);
}

// sd-bus itself is asked, for every code point and for bytes that are no UTF-8.
TEST(BusText, KeepsWhatSdBusCarriesWholeAndReplacesTheRest) {
    testing::TempRoot root;
    testing::PrivateBus daemon(root.path());
    ASSERT_TRUE(daemon.started());
    auto opened = openBus(daemon.address(), "test-text");
    ASSERT_TRUE(opened.bus) << opened.error;
    sd_bus* bus = opened.bus.get();

    std::vector<std::string> wrong;
    for (const auto& bytes : {
             std::string(1, '\0'),                 // where a string would end
             std::string("\xff"),                  // no byte of UTF-8
             std::string("\x80"),                  // a continuation alone
             std::string("\xe2\x82"),              // cut short
             std::string("\xc0\x80"),              // an overlong form
             std::string("\xf4\x90\x80\x80"),      // beyond U+10FFFF
             std::string("\xf8\x88\x80\x80\x80"),  // five bytes
         }) {
        if (!agree(bus, "a" + bytes + "z") || busText(bytes) == bytes) wrong.push_back(bytes);
    }
    // Runs of code points that sd-bus carries whole are left whole; in the others each is asked.
    std::size_t replaced = 0;
    constexpr char32_t kRun = 256;
    for (char32_t first = 1; first <= 0x10FFFF; first += kRun) {
        std::string run;
        for (char32_t c = first; c < first + kRun && c <= 0x10FFFF; ++c) run += encoded(c);
        if (carried(bus, run) == run) {
            if (busText(run) != run) wrong.push_back(run);
            continue;
        }
        for (char32_t c = first; c < first + kRun && c <= 0x10FFFF; ++c) {
            const std::string text = "a" + encoded(c) + "z";
            if (!agree(bus, text)) wrong.push_back(text);
            replaced += busText(text) == text ? 0 : 1;
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first: " << wrong.front();
    // The surrogates and the 66 noncharacters.
    EXPECT_EQ(replaced, 2048u + 66u);
    EXPECT_EQ(busText("Work\xff\xef\xbf\xbe"), "Work\uFFFD\uFFFD");
}

}  // namespace
}  // namespace stillmoor::platform
