#include "relay/reply_builder.h"

#include <nlohmann/json.hpp>

#include "relay/block_evaluation.h"
#include "relay/reply_envelope.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"

namespace stillmoor::relay {
namespace {

using Json = nlohmann::ordered_json;

// The block map written into the reply as it grows: its encoded length is known at every step
// without encoding it again, and the text is exactly what encoding the whole map would give.
class BlockMapText {
public:
    // Begins the map at the end of `reply`, with room for the largest map sent and what follows it,
    // so that the reply is never moved as it grows.
    explicit BlockMapText(std::string& reply) : reply_(reply), start_(reply.size()) {
        reply_.reserve(start_ + kBlockMapLimit + kRoomAfterMap);
        reply_ += kOpening;
    }

    // Adds the block's record where the map with it stays within kBlockMapLimit; one that does not
    // fit is left out, and a smaller one after it may still fit. The name counts too: ten names of
    // 110,000 characters would pass the browsers' limit of 1 MiB on their own. A record that fits
    // but cannot be encoded leaves the map empty, as encoding the whole map would fail.
    void add(std::string_view name, const RelayBlockInfo& record) {
        if (failed_) return;
        const std::optional<std::string> encoded = encodeRecord(record);
        const std::string quotedName = jsonText(name);
        const std::size_t separator = empty() ? 0 : 1;
        const std::size_t entrySize = separator + quotedName.size() + 1 + (encoded ? encoded->size() : 0);
        if (encodedSize() + entrySize > kBlockMapLimit) return;
        if (!encoded) {
            failed_ = true;
            reply_.resize(start_);
            reply_ += kEmptyBlockMap;
            return;
        }
        if (separator != 0) reply_ += ',';
        reply_ += quotedName;
        reply_ += ':';
        reply_ += *encoded;
    }

    void close() {
        if (!failed_) reply_ += kClosing;
    }

private:
    static constexpr std::string_view kOpening = R"({"blocks":{)";
    static constexpr std::string_view kClosing = "}}";
    // The reply's members after the map, their options as they are by default and well beyond.
    static constexpr std::size_t kRoomAfterMap = 4096;

    // The size the encoder would give the map as it stands.
    std::size_t encodedSize() const { return reply_.size() - start_ + kClosing.size(); }
    bool empty() const { return reply_.size() == start_ + kOpening.size(); }

    // The compact encoding of a record; absent when a text in it is not UTF-8.
    static std::optional<std::string> encodeRecord(const RelayBlockInfo& record) {
        try {
            return toJson(record).dump();
        } catch (const Json::exception&) {
            return std::nullopt;
        }
    }

    std::string& reply_;
    const std::size_t start_;
    bool failed_ = false;
};

}  // namespace

BuiltReply buildBrowserString(const ReplyInputs& inputs) {
    BuiltReply reply;
    if (!inputs.settings) {
        reply.browserString = noSettingsReply(inputs.ignoreIncognito);
        return reply;
    }
    const shared::Settings& settings = *inputs.settings;
    const BuildClock clock = BuildClock::at(inputs.now);
    const UsageBuild usageBuild(inputs.usage);
    reply.browserString = writeReply(settings, inputs.ignoreIncognito, [&](std::string& text) {
        BlockMapText map(text);
        for (const auto& [name, block] : settings.blocks) {
            // Device blocks are the agent's alone; the browser never hears of them.
            if (shared::isDeviceBlockName(name)) continue;
            if (!shared::isExactlyTrue(block.enabled)) {
                map.add(name, makeDefaultRelayBlockInfo());
                continue;
            }
            BlockState state = selectBlock(block, inputs.loginName, clock);
            if (state.activeNow) {
                BreakResult result =
                    runBreakStep(name, block, settings.settings, state, clock, inputs.usage, reply.magicSeconds);
                fillRecord(block, settings.settings, result, state.record);
            }
            map.add(name, state.record);
        }
        map.close();
    });
    // A small reply does not keep the room a large one would have needed for as long as it is held.
    if (reply.browserString.size() < reply.browserString.capacity() / 2) reply.browserString.shrink_to_fit();
    return reply;
}

}  // namespace stillmoor::relay
