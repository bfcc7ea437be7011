/*
 * Predicts how many bytes a block's name and its website, exception and title lists will take in
 * the JSON reply, without building any record. Each text's size comes from a per-byte table of
 * escaped lengths plus two quotes. ListInside sums the texts and the commas between them, and its
 * total becomes absent once any text is not UTF-8. RecordSizes keeps one result per block, in
 * settings order.
 */
#include "relay/record_sizes.h"

#include <array>

#include "platform/utf8.h"
#include "relay/block_evaluation.h"
#include "relay/reply_envelope.h"

namespace stillmoor::relay {
namespace {

// What each byte of a UTF-8 text takes once encoded: a short escape for the quote, the backslash
// and five control characters, "\u00XX" for the other control characters, itself otherwise.
constexpr std::array<unsigned char, 256> kEncodedByteSizes = [] {
    std::array<unsigned char, 256> sizes{};
    // Bytes 0x80 and above count as one each, so multi-byte UTF-8 characters are written as they
    // are.
    for (std::size_t byte = 0; byte < sizes.size(); ++byte) sizes[byte] = byte < 0x20 ? 6 : 1;
    for (const char shortEscape : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) {
        sizes[static_cast<unsigned char>(shortEscape)] = 2;
    }
    return sizes;
}();

// One list's inside, text by text.
class ListInside {
public:
    void add(std::string_view text) {
        const auto size = encodedTextSize(text);
        if (!size) encodable_ = false;
        // A comma comes before every text except the first: "a" and "bc" give 3 + 1 + 4 = 8.
        if (encodable_) bytes_ += *size + (texts_ == 0 ? 0 : 1);
        ++texts_;
    }
    template <class Texts>
    ListInside& addEach(const Texts& texts) {
        for (const auto& text : texts) add(text);
        return *this;
    }
    std::optional<std::size_t> bytes() const { return encodable_ ? std::optional(bytes_) : std::nullopt; }

private:
    std::size_t bytes_ = 0;
    std::size_t texts_ = 0;
    bool encodable_ = true;
};

}  // namespace

std::optional<std::size_t> encodedTextSize(std::string_view text) {
    if (!platform::isUtf8(text)) return std::nullopt;
    // This counts the two quotes; for example, "a\n" gives 2 + 1 + 2 = 5.
    std::size_t size = 2;
    for (const char byte : text) size += kEncodedByteSizes[static_cast<unsigned char>(byte)];
    return size;
}

BlockRecordSizes measureBlockRecord(std::string_view name, const shared::Block& block) {
    ListInside titles;
    forEachTitle(block, [&](std::string_view title) { titles.add(title); });
    const auto websites = ListInside().addEach(block.web).bytes();
    const auto exceptions = ListInside().addEach(block.exceptions).bytes();
    const auto titleBytes = titles.bytes();
    BlockRecordSizes sizes{.quotedName = jsonText(name).size(), .listsInside = std::nullopt};
    // If any one of the lists holds an unencodable text, the whole lists size stays absent.
    if (websites && exceptions && titleBytes) sizes.listsInside = *websites + *exceptions + *titleBytes;
    return sizes;
}

RecordSizes::RecordSizes(const shared::Settings& settings) {
    blocks_.reserve(settings.blocks.size());
    for (const auto& [name, block] : settings.blocks) blocks_.push_back(measureBlockRecord(name, block));
}

}  // namespace stillmoor::relay
