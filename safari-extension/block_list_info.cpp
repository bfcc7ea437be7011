/*
 * Turns the published block-list JSON text into a map from block name to BlockInfo, all or
 * nothing. A parse error, a document or blocks member that is not an object, or any block record
 * that fails to decode yields no list at all. An empty blocks object yields an empty list rather
 * than none.
 */
#include "safari-extension/block_list_info.h"

#include <nlohmann/json.hpp>

#include "shared/json_texts.h"
#include "shared/shared_defaults_keys.h"

namespace stillmoor::appex {
namespace {

using Json = nlohmann::json;
namespace keys = shared_defaults;

// False when the key is absent or readJsonField rejects the value held under it.
bool readMember(const Json& record, std::string_view key, auto& into) {
    auto member = record.find(key);
    return member != record.end() && readJsonField(*member, into);
}

std::optional<BlockInfo> decodeBlockInfo(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    BlockInfo info;
    // The && chain stops at the first member that fails, leaving the rest of info unread.
    const bool complete = readMember(record, keys::kLockMember, info.lock) &&
                          readMember(record, keys::kPasswordMember, info.password) &&
                          readMember(record, keys::kRandomTextLengthMember, info.randomTextLength) &&
                          readMember(record, keys::kBlockListMember, info.blockList) &&
                          readMember(record, keys::kExceptionListMember, info.exceptionList) &&
                          readMember(record, keys::kAllowanceListMember, info.allowanceList) &&
                          readMember(record, keys::kTitleListMember, info.titleList);
    if (!complete) return std::nullopt;
    return info;
}

}  // namespace

std::optional<BlockListInfo> decodeBlockListInfo(std::string_view text) {
    // Parsing with exceptions off turns bad text into a discarded value, which fails the object
    // test below.
    const Json document = Json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    auto blocks = document.find(keys::kBlocksMember);
    if (blocks == document.end() || !blocks->is_object()) return std::nullopt;
    BlockListInfo list;
    for (const auto& [name, record] : blocks->items()) {
        auto info = decodeBlockInfo(record);
        if (!info) return std::nullopt;
        list.emplace(name, std::move(*info));
    }
    return list;
}

}  // namespace stillmoor::appex
