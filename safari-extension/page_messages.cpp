/*
 * Turns the page script's message names into typed messages and builds the dictionary of its
 * "response". A check's name carries two one-character flags at fixed offsets ahead of its
 * payload, a time report carries its page key after its tag, and anything after "tabClose@" is
 * ignored.
 */
#include "safari-extension/page_messages.h"

#include <utility>

#include "shared/browsing_reports.h"
#include "shared/lower_case.h"

namespace stillmoor::appex {
namespace {

constexpr std::size_t kPayloadOffset = 8;
constexpr std::size_t kRecordFlagOffset = 4;
constexpr std::size_t kActiveFlagOffset = 6;

std::optional<PageMessage> parseCheck(std::string_view name, PageCheck::Kind kind) {
    if (name.size() < kPayloadOffset) return std::nullopt;
    PageCheck check;
    check.kind = kind;
    // Only '1' sets a flag, and any other character leaves it false; the characters at offsets 5
    // and 7 are not read.
    check.recordFlag = name[kRecordFlagOffset] == '1';
    check.activeFlag = name[kActiveFlagOffset] == '1';
    check.payload = shared::localeLowerCased(name.substr(kPayloadOffset));
    if (kind == PageCheck::Kind::youTube) {
        // For "ytu@0@0@A\B\C" the lower-cased payload "a\b\c" becomes payload "a" and second "b";
        // text after a second backslash is dropped.
        const auto cut = check.payload.find('\\');
        if (cut == std::string::npos) return std::nullopt;
        const auto secondEnd = check.payload.find('\\', cut + 1);
        check.second =
            check.payload.substr(cut + 1, secondEnd == std::string::npos ? std::string::npos : secondEnd - cut - 1);
        check.payload.resize(cut);
    }
    return check;
}

}  // namespace

std::optional<PageMessage> parsePageMessage(std::string_view name) {
    if (name.starts_with("url@")) return parseCheck(name, PageCheck::Kind::url);
    if (name.starts_with("adt@")) return parseCheck(name, PageCheck::Kind::adultContent);
    if (name.starts_with("ytu@")) return parseCheck(name, PageCheck::Kind::youTube);
    for (auto [tag, kind] : {std::pair{std::string_view("stats@"), ExtensionState::StatsKind::usage},
                             std::pair{std::string_view("strictStats@"), ExtensionState::StatsKind::strict}}) {
        // Case counts, so "strictStats@" never matches "stats@", and the order of the two tags
        // does not matter.
        if (!name.starts_with(tag)) continue;
        const auto pageKey = name.substr(tag.size());
        if (pageKey.size() > shared::kLongestReportedDomain) return std::nullopt;
        return StatsReport{kind, std::string(pageKey)};
    }
    if (name.starts_with("tabClose@")) return TabClosed{};
    return std::nullopt;
}

nlohmann::json responseUserInfo(const Verdict& verdict, const CachedSettings& settings,
                                std::string_view restrictYouTubeControls, std::string_view frame) {
    return {
        {"response", verdict.text()},
        {"restrictYouTubeControls", restrictYouTubeControls},
        {"statsEnabled", settings.statsEnabled},
        {"statsEnabledIncognito", settings.statsEnabledIncognito},
        {"statsStrict", settings.statsEnabledStrict},
        {"blockEmbedded", settings.blockEmbedded},
        {"blockCharity", settings.blockCharity},
        {"blockInactive", settings.blockInactive},
        {"frame", frame},
    };
}

}  // namespace stillmoor::appex
