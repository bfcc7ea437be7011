#include "relay/reply_envelope.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace stillmoor::relay {
namespace {

struct Member {
    std::string_view key;
    std::string value;  // JSON text
};

std::string writeObject(const std::vector<Member>& members) {
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) text += ", ";
        text += jsonText(members[i].key);
        text += ": ";
        text += members[i].value;
    }
    text += "}";
    return text;
}

}  // namespace

std::string jsonText(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string writeReply(const shared::Settings& settings, std::string_view blockListText,
                       std::string_view ignoreIncognito) {
    const shared::SubSettings& options = settings.settings;
    return writeObject({
        {"version", jsonText(kReplyVersion)},
        {"paused", jsonText(settings.additional.paused)},
        {"blockListInfo", std::string(blockListText)},
        {"statsEnabled", jsonText(options.statsEnabled)},
        {"statsEnabledIncognito", jsonText(options.statsEnabledIncognito)},
        {"statsStrict", jsonText(options.statsStrict)},
        {"blockEmbedded", jsonText(options.blockEmbedded)},
        {"blockSplit", jsonText(options.blockSplit)},
        {"blockCharity", jsonText(options.blockCharity)},
        {"blockInactive", jsonText(options.blockInactive)},
        {"forceAllowFile", jsonText(options.forceAllowFile)},
        {"ignoreIncognito", jsonText(ignoreIncognito)},
    });
}

std::string noSettingsReply(std::string_view ignoreIncognito) {
    const std::string no = jsonText("false");
    return writeObject({
        {"version", jsonText(kReplyVersion)},
        {"blockListInfo", R"({"blocks": {}})"},
        {"paused", no},
        {"statsEnabled", no},
        {"statsEnabledIncognito", no},
        {"statsStrict", no},
        {"blockEmbedded", no},
        {"blockCharity", no},
        {"blockSplit", no},
        {"blockInactive", no},
        {"forceAllowFile", no},
        {"ignoreIncognito", jsonText(ignoreIncognito)},
    });
}

}  // namespace stillmoor::relay
