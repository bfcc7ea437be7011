#include "shared/safari_counts.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "shared/browsing_reports.h"

namespace stillmoor::shared {
namespace {

using Value = nlohmann::json;

// The first dictionary holds blocked visits, the others seconds.
constexpr std::size_t kVisitsDictionary = 0;

// Printable ASCII other than quote and backslash: the suite stores the text as it stands.
bool storedAsItStands(std::string_view text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

// The entries of a dictionary that are of the shape the extension writes there: visit times for
// blocked addresses, seconds for page keys.
Value ofOurShape(std::optional<Value> held, bool visits) {
    if (!held || !held->is_object()) return Value::object();
    for (auto it = held->begin(); it != held->end();) {
        if (visits && it->is_array()) {
            std::erase_if(it->get_ref<Value::array_t&>(), [](const Value& time) { return !time.is_number(); });
        }
        if (visits ? it->is_array() : it->is_number())
            ++it;
        else
            it = held->erase(it);
    }
    return std::move(*held);
}

}  // namespace

std::size_t safariCountBytes(const std::string& key) {
    if (storedAsItStands(key)) return domainCountBytes(key);
    const std::string stored = Value(key).dump(-1, ' ', false, Value::error_handler_t::replace);
    return domainCountBytes(std::string_view(stored).substr(1, stored.size() - 2));
}

std::size_t reckonedSafariCountBytes(std::span<const Value* const> dictionaries) {
    std::size_t bytes = 0;
    for (const Value* dictionary : dictionaries) {
        for (const auto& [key, value] : dictionary->items()) {
            bytes += safariCountBytes(key);
            if (value.is_array()) bytes += value.size() * kBlockedVisitBytes;
        }
    }
    return bytes;
}

bool addSafariCountsWithinRoom(std::span<std::optional<Value>, kSafariCountKeys.size()> held,
                               std::span<const Value* const, kSafariCountKeys.size()> adding) {
    Value dictionaries[kSafariCountKeys.size()];
    bool present[kSafariCountKeys.size()];
    for (std::size_t i = 0; i < kSafariCountKeys.size(); ++i) {
        present[i] = held[i].has_value();
        dictionaries[i] = ofOurShape(std::move(held[i]), i == kVisitsDictionary);
    }
    const Value* const reckoned[] = {&dictionaries[0], &dictionaries[1], &dictionaries[2]};
    std::size_t bytes = reckonedSafariCountBytes(reckoned);
    bool dropped = false;
    // Takes the room `more` needs, or tells that it was dropped.
    auto fits = [&](std::size_t more) {
        if (fitsUnwrittenBrowsing(bytes, more)) {
            bytes += more;
            return true;
        }
        dropped = true;
        return false;
    };
    for (std::size_t i = 0; i < kSafariCountKeys.size(); ++i) {
        if (!adding[i]->is_object()) continue;
        Value& into = dictionaries[i];
        for (const auto& [key, value] : adding[i]->items()) {
            const bool known = into.contains(key);
            if (i != kVisitsDictionary) {
                // Seconds on a key there already take no more room.
                if (value.is_number() && (known || fits(safariCountBytes(key))))
                    into[key] = into.value(key, 0.0) + value.get<double>();
                continue;
            }
            if (!value.is_array()) continue;
            // Visits in the order they were made, up to the first that does not fit.
            std::size_t keyBytes = known ? 0 : safariCountBytes(key);
            for (const auto& time : value) {
                if (!time.is_number()) continue;
                if (!fits(keyBytes + kBlockedVisitBytes)) break;
                keyBytes = 0;
                Value& times = into[key];
                if (!times.is_array()) times = Value::array();
                times.push_back(time);
            }
        }
    }
    for (std::size_t i = 0; i < kSafariCountKeys.size(); ++i) {
        // A key neither held nor added stays absent.
        if (present[i] || !dictionaries[i].empty())
            held[i] = std::move(dictionaries[i]);
        else
            held[i].reset();
    }
    return dropped;
}

}  // namespace stillmoor::shared
