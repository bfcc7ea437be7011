#include "platform/property_list.h"

#include <plist/plist.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/base64.h"
#include "platform/bounded_json.h"
#include "platform/file_system.h"
#include "platform/read_limits.h"
#include "platform/utf8.h"

namespace stillmoor::platform {
namespace {

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

// Memory that libplist allocated for us.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

std::string isoDate(std::int32_t secondsSince2001) {
    using namespace std::chrono;
    constexpr sys_days kReferenceDate = year{2001} / January / 1;
    sys_seconds instant = kReferenceDate + seconds{secondsSince2001};
    auto day = floor<days>(instant);
    year_month_day date{day};
    hh_mm_ss time{instant - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Text: dates and data as the XML format writes them. Typed: as binary values (see the header).
enum class Leaves { text, typed };

nlohmann::json binaryValue(std::string_view bytes, std::optional<std::uint64_t> subtype = std::nullopt) {
    nlohmann::json::binary_t::container_type container(bytes.begin(), bytes.end());
    return subtype ? nlohmann::json::binary(std::move(container), *subtype)
                   : nlohmann::json::binary(std::move(container));
}

// Big-endian unsigned integer of `size` bytes (1 to 8) at `at`; absent past the end.
std::optional<std::uint64_t> bigEndian(std::string_view bytes, std::uint64_t at, std::uint64_t size) {
    if (size == 0 || size > 8 || at > bytes.size() || size > bytes.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Whether a binary list holds a UTF-16 text with the character U+0000. The library (2.2) stops
// the process when such a text is a dictionary's key, so these lists are refused before it reads
// them; a text like that has no use in the lists read here. Objects are found through the offset
// table that the trailer locates; anything out of place is left for the library to refuse.
bool holdsUtf16TextWithNul(std::string_view bytes) {
    constexpr std::uint64_t kTrailer = 32;
    if (!bytes.starts_with("bplist") || bytes.size() < 8 + kTrailer) return false;
    const std::uint64_t trailer = bytes.size() - kTrailer;
    const auto offsetSize = bigEndian(bytes, trailer + 6, 1);
    const auto objects = bigEndian(bytes, trailer + 8, 8);
    const auto table = bigEndian(bytes, trailer + 24, 8);
    if (!offsetSize || !objects || !table || *offsetSize == 0 || *table > trailer) return false;
    const std::uint64_t listed = std::min(*objects, (trailer - *table) / *offsetSize);
    std::unordered_set<std::uint64_t> seen;  // many entries may name one object: each is read once
    for (std::uint64_t i = 0; i < listed; ++i) {
        auto offset = bigEndian(bytes, *table + i * *offsetSize, *offsetSize);
        auto marker = offset ? bigEndian(bytes, *offset, 1) : std::nullopt;
        if (!marker || *marker >> 4 != 0x6 || !seen.insert(*offset).second) continue;
        std::uint64_t characters = *marker & 0xF;
        std::uint64_t start = *offset + 1;
        if (characters == 0xF) {  // the count follows as an integer object
            auto countMarker = bigEndian(bytes, start, 1);
            if (!countMarker || *countMarker >> 4 != 0x1 || (*countMarker & 0xF) > 3) continue;
            const std::uint64_t countSize = std::uint64_t{1} << (*countMarker & 0xF);
            auto count = bigEndian(bytes, start + 1, countSize);
            if (!count) continue;
            characters = *count;
            start += 1 + countSize;
        }
        const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), start + std::min(characters, bytes.size()) * 2);
        for (std::uint64_t at = start; at + 1 < end; at += 2) {
            if (bytes[at] == '\0' && bytes[at + 1] == '\0') return true;
        }
    }
    return false;
}

// Whether an XML list nests its arrays and dictionaries at most `most` deep. Counted on the text,
// before the library reads it: its reader and ours would go as deep as the list does. Comments
// and character data are passed over; a tag in a string is escaped and so never counted.
bool xmlNestsWithin(std::string_view text, std::size_t most) {
    std::size_t depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
            const std::string_view end = rest.starts_with("<!--") ? "-->" : "]]>";
            at = text.find(end, at);
            if (at == std::string_view::npos) return true;  // the library refuses it
            continue;
        }
        const bool closing = rest.starts_with("</");
        const std::string_view name = rest.substr(closing ? 2 : 1);
        const auto nameEnd = name.find_first_of(" \t\r\n/>");
        const std::string_view tag = name.substr(0, nameEnd);
        if (tag != "array" && tag != "dict") continue;
        const auto close = text.find('>', at);
        if (close == std::string_view::npos) return true;
        if (closing) {
            if (depth > 0) --depth;
        } else if (text[close - 1] != '/' && ++depth > most) {
            return false;
        }
    }
    return true;
}

// Whether a binary list, read as a tree, nests its containers at most `most` deep and holds at
// most kMostBinaryNodes values. Worked out through its offset table without the library, whose
// reader recurses with the nesting (deep enough, it takes minutes and then the stack) and reads an
// object anew for every reference to it (a few hundred bytes can stand for billions of values).
// Objects that refer to one another in a circle are refused too; a list otherwise out of shape is
// left for the library to refuse.
bool binaryNestsWithin(std::string_view bytes, std::size_t most) {
    constexpr std::uint64_t kTrailer = 32;
    constexpr std::uint64_t kMostBinaryNodes = 4'000'000;
    if (bytes.size() < 8 + kTrailer) return true;
    const std::uint64_t trailer = bytes.size() - kTrailer;
    const auto offsetSize = bigEndian(bytes, trailer + 6, 1);
    const auto referenceSize = bigEndian(bytes, trailer + 7, 1);
    const auto objects = bigEndian(bytes, trailer + 8, 8);
    const auto top = bigEndian(bytes, trailer + 16, 8);
    const auto table = bigEndian(bytes, trailer + 24, 8);
    if (!offsetSize || !referenceSize || !objects || !top || !table || *offsetSize == 0 || *table > trailer ||
        *objects > (trailer - *table) / *offsetSize || *top >= *objects) {
        return true;
    }
    // The objects a container refers to; none for any other object or one out of shape.
    auto children = [&](std::uint64_t index) {
        std::vector<std::uint64_t> found;
        const auto offset = bigEndian(bytes, *table + index * *offsetSize, *offsetSize);
        const auto marker = offset ? bigEndian(bytes, *offset, 1) : std::nullopt;
        if (!marker) return found;
        const std::uint64_t kind = *marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return found;
        std::uint64_t count = *marker & 0xF;
        std::uint64_t start = *offset + 1;
        if (count == 0xF) {
            const auto countMarker = bigEndian(bytes, start, 1);
            if (!countMarker || *countMarker >> 4 != 0x1 || (*countMarker & 0xF) > 3) return found;
            const std::uint64_t countSize = std::uint64_t{1} << (*countMarker & 0xF);
            const auto counted = bigEndian(bytes, start + 1, countSize);
            if (!counted) return found;
            count = *counted;
            start += 1 + countSize;
        }
        if (kind == 0xD) count = std::min<std::uint64_t>(count, bytes.size()) * 2;  // keys, then values
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto child = bigEndian(bytes, start + i * *referenceSize, *referenceSize);
            if (!child) break;
            if (*child < *objects) found.push_back(*child);
        }
        return found;
    };
    // Per object, how deep its containers nest and how many values it stands for, worked out once
    // each, without recursion.
    struct Measure {
        std::uint64_t depth = 0;
        std::uint64_t nodes = 1;
    };
    std::vector<std::optional<Measure>> measures(*objects);
    std::vector<bool> entered(*objects, false);
    struct Frame {
        std::uint64_t index;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
    };
    std::vector<Frame> path;
    auto enter = [&](std::uint64_t index) {
        entered[index] = true;
        auto found = children(index);
        if (found.empty()) {
            measures[index] = Measure{};
        } else {
            path.push_back({index, std::move(found)});
        }
    };
    enter(*top);
    while (!path.empty()) {
        if (path.size() > most) return false;
        Frame& frame = path.back();
        if (frame.next < frame.children.size()) {
            const std::uint64_t child = frame.children[frame.next++];
            if (measures[child]) continue;
            if (entered[child]) return false;  // a circle
            enter(child);
            continue;
        }
        Measure measure;
        for (auto child : frame.children) {
            measure.depth = std::max(measure.depth, measures[child]->depth + 1);
            measure.nodes += measures[child]->nodes;
            if (measure.nodes > kMostBinaryNodes) return false;
        }
        measures[frame.index] = measure;
        path.pop_back();
    }
    return measures[*top]->depth <= most;
}

// Thrown by toJson for a list nested deeper than the text showed, should the two ever disagree.
struct ListTooDeep {};

nlohmann::json toJson(plist_t node, Leaves leaves, std::size_t depth = 0) {
    if (depth > kMostJsonNesting) throw ListTooDeep{};
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            auto object = nlohmann::json::object();
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            std::unique_ptr<void, FreeDeleter> ownedIterator(iterator);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iterator, &key, &value);
                std::unique_ptr<char, FreeDeleter> ownedKey(key);
                if (!value) break;
                object[validUtf8(key ? key : "")] = toJson(value, leaves, depth + 1);
            }
            return object;
        }
        case PLIST_ARRAY: {
            auto array = nlohmann::json::array();
            for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
                array.push_back(toJson(plist_array_get_item(node, i), leaves, depth + 1));
            }
            return array;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return text ? validUtf8({text, length}) : std::string();
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Negative integers arrive in two's complement.
            return static_cast<std::int64_t>(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            if (leaves == Leaves::typed) return binaryValue(isoDate(seconds), kPropertyListDateSubtype);
            return isoDate(seconds);
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* data = plist_get_data_ptr(node, &length);
            std::string_view bytes(data ? data : "", data ? length : 0);
            if (leaves == Leaves::typed) return binaryValue(bytes);
            return base64Encode(bytes);
        }
        case PLIST_UID: {
            std::uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return value;
        }
        case PLIST_NONE:
            break;
    }
    return nullptr;
}

std::optional<nlohmann::json> parseBytes(std::string_view bytes, Leaves leaves) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (holdsUtf16TextWithNul(bytes)) return std::nullopt;
    const bool binary = bytes.starts_with("bplist");
    if (!(binary ? binaryNestsWithin(bytes, kMostJsonNesting) : xmlNestsWithin(bytes, kMostJsonNesting)))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    PlistPointer owned(root);
    if (!root) return std::nullopt;
    try {
        return toJson(root, leaves);
    } catch (const ListTooDeep&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<nlohmann::json> parsePropertyList(std::string_view bytes) { return parseBytes(bytes, Leaves::text); }

std::optional<nlohmann::json> parseTypedPropertyList(std::string_view bytes) {
    return parseBytes(bytes, Leaves::typed);
}

bool isPropertyListDate(const nlohmann::json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kPropertyListDateSubtype;
}

std::optional<nlohmann::json> readPropertyListFile(const std::filesystem::path& path) {
    auto bytes = realFileSystem().read(path, read_limits::kPropertyList);
    if (!bytes) return std::nullopt;
    return parsePropertyList(*bytes);
}

}  // namespace stillmoor::platform
