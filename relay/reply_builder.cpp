#include "relay/reply_builder.h"

#include <nlohmann/json.hpp>

#include "relay/block_evaluation.h"
#include "relay/record_sizes.h"
#include "relay/reply_envelope.h"
#include "shared/block_text_names.h"
#include "shared/text_switches.h"

namespace stillmoor::relay {
namespace {

using Json = nlohmann::ordered_json;

// A block whose record carries its lists, and where the outcome puts them.
struct Lists {
    const shared::Block& block;
    Outcome outcome;
};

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
    // but cannot be encoded leaves the map empty, as encoding the whole map would fail. `lists`:
    // the block whose lists the record carries, still empty in it, as `sizes` measured them; they
    // are copied in only once the record is known to fit.
    void add(std::string_view name, const BlockRecordSizes& sizes, RelayBlockInfo& record,
             const std::optional<Lists>& lists = std::nullopt) {
        if (failed_) return;
        std::optional<std::string> encoded = encodeRecord(record);
        const std::optional<std::size_t> listsInside = lists ? sizes.listsInside : std::optional<std::size_t>(0);
        std::optional<std::size_t> recordSize;
        if (encoded && listsInside) recordSize = encoded->size() + *listsInside;
        if (!fits(sizes.quotedName, recordSize)) return;
        if (lists) {
            fillLists(lists->block, lists->outcome, record);
            encoded = encodeRecord(record);
            // As measured; were it ever otherwise, the record's own encoding decides.
            if (!encoded || encoded->size() != recordSize) {
                recordSize = encoded ? std::optional(encoded->size()) : std::nullopt;
                if (!fits(sizes.quotedName, recordSize)) return;
            }
        }
        if (!encoded) {
            failed_ = true;
            reply_.resize(start_);
            reply_ += kEmptyBlockMap;
            return;
        }
        if (!empty()) reply_ += ',';
        reply_ += jsonText(name);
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

    // Whether the map stays within the limit with an entry of a name and a record of these sizes; a
    // record that cannot be encoded counts for nothing.
    bool fits(std::size_t quotedName, std::optional<std::size_t> record) const {
        const std::size_t separator = empty() ? 0 : 1;
        return encodedSize() + separator + quotedName + 1 + record.value_or(0) <= kBlockMapLimit;
    }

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
        const RecordSizes* held =
            inputs.recordSizes && inputs.recordSizes->match(settings) ? inputs.recordSizes : nullptr;
        std::size_t index = 0;
        for (const auto& [name, block] : settings.blocks) {
            const BlockRecordSizes sizes = held ? (*held)[index] : measureBlockRecord(name, block);
            ++index;
            // Device blocks are the agent's alone; the browser never hears of them.
            if (shared::isDeviceBlockName(name)) continue;
            if (!shared::isExactlyTrue(block.enabled)) {
                RelayBlockInfo record = makeDefaultRelayBlockInfo();
                map.add(name, sizes, record);
                continue;
            }
            BlockState state = selectBlock(block, inputs.loginName, clock);
            std::optional<Lists> lists;
            if (state.activeNow) {
                BreakResult result =
                    runBreakStep(name, block, settings.settings, state, clock, inputs.usage, reply.magicSeconds);
                fillRecord(block, settings.settings, result, state.record);
                if (sendsLists(result.outcome)) lists.emplace(Lists{block, result.outcome});
            }
            map.add(name, sizes, state.record, lists);
        }
        map.close();
    });
    // A small reply does not keep the room a large one would have needed for as long as it is held.
    if (reply.browserString.size() < reply.browserString.capacity() / 2) reply.browserString.shrink_to_fit();
    return reply;
}

}  // namespace stillmoor::relay
