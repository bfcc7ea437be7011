#include "platform/property_list.h"

#include <openssl/evp.h>
#include <plist/plist.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "platform/file_system.h"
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

std::string base64(const char* data, std::uint64_t length) {
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(data), static_cast<int>(length));
    encoded.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return encoded;
}

nlohmann::json toJson(plist_t node) {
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
            object[validUtf8(key ? key : "")] = toJson(value);
        }
        return object;
    }
    case PLIST_ARRAY: {
        auto array = nlohmann::json::array();
        for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
            array.push_back(toJson(plist_array_get_item(node, i)));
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
        return isoDate(seconds);
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        return base64(data, data ? length : 0);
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

}  // namespace

std::optional<nlohmann::json> parsePropertyList(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    PlistPointer owned(root);
    if (!root) return std::nullopt;
    return toJson(root);
}

std::optional<nlohmann::json> readPropertyListFile(const std::filesystem::path& path) {
    auto bytes = realFileSystem().read(path);
    if (!bytes) return std::nullopt;
    return parsePropertyList(*bytes);
}

}  // namespace stillmoor::platform
