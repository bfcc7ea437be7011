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

// Where the text goes as it is written: only its bytes counted, the text itself, or a comparison
// with a text written before, which stops at the first byte that differs. Each part says whether
// writing goes on; a string also fails when it is not UTF-8.
class Written {
public:
    explicit Written(std::string& text) : text_(text) {}
    bool part(std::string_view text) {
        text_ += text;
        return true;
    }
    bool string(std::string_view text) { return appendJsonString(text_, text, Slash::escaped); }

private:
    std::string& text_;
};

// The others escape one string at a time aside and take it as a part.
template <class Self>
class EscapedAside {
public:
    bool string(std::string_view text) {
        scratch_.clear();
        return appendJsonString(scratch_, text, Slash::escaped) && static_cast<Self&>(*this).part(scratch_);
    }

private:
    std::string scratch_;
};

class Counted : public EscapedAside<Counted> {
public:
    bool part(std::string_view text) {
        size_ += text.size();
        return true;
    }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

class Compared : public EscapedAside<Compared> {
public:
    explicit Compared(std::string_view text) : rest_(text) {}
    bool part(std::string_view text) {
        if (!rest_.starts_with(text)) return false;
        rest_.remove_prefix(text.size());
        return true;
    }
    bool whole() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

template <class Out>
bool writeValue(Out& out, const std::string& text) {
    return out.string(text);
}

template <class Out>
bool writeValue(Out& out, const TextList& list) {
    if (!out.part("[")) return false;
    bool first = true;
    for (const auto& entry : list) {
        if (!(first || out.part(",")) || !out.string(entry)) return false;
        first = false;
    }
    return out.part("]");
}

// The text as nlohmann's compact dump wrote the records' tree: the records by name under "blocks",
// each with its members in order, no space anywhere.
template <class Out>
bool writeRecords(Out& out, const BlockListInfo& blocks) {
    if (!out.part("{") || !out.string(keys::kBlocksMember) || !out.part(":{")) return false;
    bool firstRecord = true;
    for (const auto& [name, record] : blocks) {
        if (!(firstRecord || out.part(",")) || !out.string(name) || !out.part(":{")) return false;
        firstRecord = false;
        bool going = true;
        bool firstMember = true;
        eachMember(record, [&](std::string_view key, const auto& member) {
            going =
                going && (firstMember || out.part(",")) && out.string(key) && out.part(":") && writeValue(out, member);
            firstMember = false;
        });
        if (!going || !out.part("}")) return false;
    }
    return out.part("}}");
}

}  // namespace

std::optional<std::string> encodeBlockListInfo(const BlockListInfo& blocks) {
    auto size = blockListInfoSize(blocks);
    if (!size) return std::nullopt;
    std::string text;
    text.reserve(*size);
    Written written(text);
    if (!writeRecords(written, blocks)) return std::nullopt;
    return text;
}

std::optional<std::size_t> blockListInfoSize(const BlockListInfo& blocks) {
    Counted counted;
    if (!writeRecords(counted, blocks)) return std::nullopt;
    return counted.size();
}

bool isBlockListInfoText(std::string_view text, const BlockListInfo& blocks) {
    Compared compared(text);
    return writeRecords(compared, blocks) && compared.whole();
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
