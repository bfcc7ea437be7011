#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "safari-extension/extension_state.h"

// The page script's messages, whose whole meaning lies in their names, and the "response" it gets.
namespace stillmoor::appex {

// "url@", "adt@" or "ytu@", a flag, a separator, a flag, a separator, then the payload.
struct PageCheck {
    enum class Kind { url, adultContent, youTube };

    Kind kind = Kind::url;
    bool recordFlag = false;  // a blocking verdict is also recorded as a blocked visit
    bool activeFlag = false;  // the page may be matched while inactive pages are not blocked
    // The payload lower-cased; for a YouTube check its first value. The response returns it as "frame".
    std::string payload;
    std::string second;  // a YouTube check's second value

    bool operator==(const PageCheck&) const = default;
};

// "stats@" or "strictStats@" and a page key, kept as sent.
struct StatsReport {
    ExtensionState::StatsKind kind = ExtensionState::StatsKind::usage;
    std::string pageKey;

    bool operator==(const StatsReport&) const = default;
};

// "tabClose@" and anything.
struct TabClosed {
    bool operator==(const TabClosed&) const = default;
};

using PageMessage = std::variant<PageCheck, StatsReport, TabClosed>;

// Absent for a name that begins with none of the tags (case counts), for a check without a
// payload or a YouTube check without its second value, and for a time report whose page key is
// longer than shared::kLongestReportedDomain.
std::optional<PageMessage> parsePageMessage(std::string_view name);

inline constexpr std::string_view kResponseMessage = "response";

// The dictionary of the "response" message: the verdict, the published settings the page script
// uses and the question's payload as "frame".
nlohmann::json responseUserInfo(const Verdict& verdict, const CachedSettings& settings,
                                std::string_view restrictYouTubeControls, std::string_view frame);

}  // namespace stillmoor::appex
