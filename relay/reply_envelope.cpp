/*
 * Writes the block-list reply's outer JSON object by hand, member by member, into a single string,
 * with text values quoted by nlohmann::json. writeReply lays out the settings' flags and gives the
 * string to the block-map writer at the blockListInfo member, so the map is appended in place.
 * noSettingsReply writes the same keys, with every flag set to "false" and an empty map.
 */
#include "relay/reply_envelope.h"

#include <nlohmann/json.hpp>

namespace stillmoor::relay {
namespace {

// An object written member by member into one text: "{", members joined by ", ", each as key,
// ": " and value, then "}".
class ObjectText {
public:
    explicit ObjectText(std::string& text) : text_(text) { text_ += '{'; }

    // The text with the member's key written, for its value to be appended.
    std::string& member(std::string_view key) {
        // Every member except the first is preceded by ", ": two members give {"a": 1, "b": 2}.
        if (!first_) text_ += ", ";
        first_ = false;
        text_ += jsonText(key);
        text_ += ": ";
        return text_;
    }
    void member(std::string_view key, std::string_view value) { member(key) += value; }
    void close() { text_ += '}'; }

private:
    std::string& text_;
    bool first_ = true;
};

}  // namespace

std::string jsonText(std::string_view text) {
    // Here dump(-1) means compact output. ensure_ascii false keeps non-ASCII bytes as they are,
    // and replace swaps invalid UTF-8 for U+FFFD instead of throwing.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string writeReply(const shared::Settings& settings, std::string_view ignoreIncognito,
                       const BlockMapWriter& writeBlockMap) {
    const shared::SubSettings& options = settings.settings;
    std::string reply;
    ObjectText object(reply);
    object.member("version", jsonText(kReplyVersion));
    object.member("paused", jsonText(settings.additional.paused));
    // The writer must append exactly one JSON value, because the next member's ", " follows
    // whatever it leaves.
    writeBlockMap(object.member("blockListInfo"));
    object.member("statsEnabled", jsonText(options.statsEnabled));
    object.member("statsEnabledIncognito", jsonText(options.statsEnabledIncognito));
    object.member("statsStrict", jsonText(options.statsStrict));
    object.member("blockEmbedded", jsonText(options.blockEmbedded));
    object.member("blockSplit", jsonText(options.blockSplit));
    object.member("blockCharity", jsonText(options.blockCharity));
    object.member("blockInactive", jsonText(options.blockInactive));
    object.member("forceAllowFile", jsonText(options.forceAllowFile));
    object.member("ignoreIncognito", jsonText(ignoreIncognito));
    object.close();
    return reply;
}

std::string noSettingsReply(std::string_view ignoreIncognito) {
    // Each flag is the JSON string "false", not the boolean.
    const std::string no = jsonText("false");
    std::string reply;
    ObjectText object(reply);
    object.member("version", jsonText(kReplyVersion));
    object.member("blockListInfo", R"({"blocks": {}})");
    for (std::string_view key : {"paused", "statsEnabled", "statsEnabledIncognito", "statsStrict", "blockEmbedded",
                                 "blockCharity", "blockSplit", "blockInactive", "forceAllowFile"}) {
        object.member(key, no);
    }
    object.member("ignoreIncognito", jsonText(ignoreIncognito));
    object.close();
    return reply;
}

}  // namespace stillmoor::relay
