#include "relay/reply_builder.h"

#include <nlohmann/json.hpp>

#include "relay/block_evaluation.h"
#include "relay/reply_envelope.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"

namespace stillmoor::relay {
namespace {

using Json = nlohmann::ordered_json;

// The block map written as it grows: its encoded length is known at every step without encoding
// it again, and the text is exactly what encoding the whole map would give.
class BlockMapText {
public:
    // The size the encoder would give the map as it stands (2, as for "{}", once it cannot encode).
    std::size_t encodedSize() const { return failed_ ? 2 : kWrapper.size() + entries_.size(); }
    // What an entry for `name` adds besides its record: the quoted name, ":" and the "," before it.
    std::size_t entryOverhead(std::string_view name) const {
        return jsonText(name).size() + 1 + (entries_.empty() ? 0 : 1);
    }

    void add(std::string_view name, const std::optional<std::string>& record) {
        if (!record) {
            failed_ = true;
            return;
        }
        if (!entries_.empty()) entries_ += ',';
        entries_ += jsonText(name);
        entries_ += ':';
        entries_ += *record;
    }

    std::string text() const {
        if (failed_) return std::string(kEmptyBlockMap);
        return R"({"blocks":{)" + entries_ + "}}";
    }

private:
    static constexpr std::string_view kWrapper = R"({"blocks":{}})";
    std::string entries_;
    bool failed_ = false;
};

// The compact encoding of a record; absent when a text in it is not UTF-8.
std::optional<std::string> encodeRecord(const RelayBlockInfo& record) {
    try {
        return toJson(record).dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

void addRecord(BlockMapText& map, std::string_view name, const RelayBlockInfo& record) {
    auto encoded = encodeRecord(record);
    const std::size_t recordSize = encoded ? encoded->size() : 0;
    // A record that does not fit is left out; a smaller one after it may still fit. The name counts
    // too: ten names of 110,000 characters would pass the browsers' limit of 1 MiB on their own.
    if (map.encodedSize() + map.entryOverhead(name) + recordSize <= kBlockMapLimit) map.add(name, encoded);
}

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
    BlockMapText map;
    for (const auto& [name, block] : settings.blocks) {
        // Device blocks are the agent's alone; the browser never hears of them.
        if (shared::isDeviceBlockName(name)) continue;
        if (!shared::isExactlyTrue(block.enabled)) {
            addRecord(map, name, makeDefaultRelayBlockInfo());
            continue;
        }
        BlockState state = selectBlock(block, inputs.loginName, clock);
        if (state.activeNow) {
            BreakResult result =
                runBreakStep(name, block, settings.settings, state, clock, inputs.usage, reply.magicSeconds);
            fillRecord(block, settings.settings, result, state.record);
        }
        addRecord(map, name, state.record);
    }
    reply.browserString = writeReply(settings, map.text(), inputs.ignoreIncognito);
    return reply;
}

}  // namespace stillmoor::relay
