#include "shared/block_list_info.h"

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/read_limits.h"
#include "shared/json_record.h"
#include "shared/shared_defaults_keys.h"

namespace stillmoor::shared {
namespace {

namespace keys = shared_defaults;

// Every member with its key, in the order the text lists them; for a BlockInfo, const or not.
constexpr auto eachMember = [](auto& record, auto visit) {
    visit(keys::kLockMember, record.lock);
    visit(keys::kPasswordMember, record.password);
    visit(keys::kRandomTextLengthMember, record.randomTextLength);
    visit(keys::kBlockListMember, record.blockList);
    visit(keys::kExceptionListMember, record.exceptionList);
    visit(keys::kAllowanceListMember, record.allowanceList);
    visit(keys::kTitleListMember, record.titleList);
};

}  // namespace

std::optional<std::string> encodeBlockListInfo(const BlockListInfo& blocks) {
    // Members in field order, which readers need not rely on.
    using Json = nlohmann::ordered_json;
    Json records = Json::object();
    for (const auto& [name, record] : blocks) records[name] = membersToJson<Json>(record, eachMember);
    std::string text;
    try {
        Json document = Json::object();
        document[std::string(keys::kBlocksMember)] = std::move(records);
        text = document.dump();
    } catch (const Json::type_error&) {
        return std::nullopt;  // a text that is not UTF-8
    }
    // A "/" can only stand inside a string, and no byte of a longer UTF-8 character is one.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<BlockListInfo> decodeBlockListInfo(std::string_view text) {
    // A text of the shared defaults, which the user can write.
    auto json = platform::parseBoundedJson(text, {platform::read_limits::kUserDefaults});
    if (!json) return std::nullopt;
    BlockListInfo result;
    bool complete = forEachBlock(*json, [&](const std::string& name, const nlohmann::json& value) {
        BlockInfo record;
        if (!readJsonMembers(value, record, eachMember)) return false;
        result.emplace(name, std::move(record));
        return true;
    });
    if (!complete) return std::nullopt;
    return result;
}

}  // namespace stillmoor::shared
