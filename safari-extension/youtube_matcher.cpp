#include "safari-extension/youtube_matcher.h"

#include <utility>

#include "shared/lower_case.h"

namespace stillmoor::appex {
namespace {

// The second address takes part for rules of the site's own paths, and only when it is not empty.
bool secondTakesPart(const WebsiteRule& rule, const NormalizedAddress& second) {
    return !second.host.empty() && !second.url.empty() && beginsWithSitePath(rule.lowered, "/");
}

// The two addresses of a check, each with its texts.
struct CheckedAddress {
    const NormalizedAddress& address;
    const AddressTexts& texts;
};

// The first rule of `rules` that hits either address, and the address it hit.
std::pair<const WebsiteRule*, const NormalizedAddress*> firstHit(const RuleList& rules,
                                                                 std::span<const std::uint32_t> candidates,
                                                                 CheckedAddress first, CheckedAddress second) {
    const NormalizedAddress* hit = nullptr;
    const WebsiteRule* rule = rules.first(candidates, [&](const WebsiteRule& candidate) {
        if (ruleHits(candidate, first.texts)) {
            hit = &first.address;
        } else if (secondTakesPart(candidate, second.address) && ruleHits(candidate, second.texts)) {
            hit = &second.address;
        }
        return hit != nullptr;
    });
    return {rule, hit};
}

}  // namespace

NormalizedAddress normalizedYouTubeAddress(std::string_view address) {
    const std::string lowered = shared::localeLowerCased(trimmed(address, '/'));
    return normalizedAddress(withoutSchemes(lowered), {.dropWww = true, .channelLead = ""});
}

YouTubeCheck matchYouTube(const RuleContext& context, std::string_view first, std::string_view second) {
    YouTubeCheck result;
    if (context.paused || !context.blocks) return result;
    const NormalizedAddress address1 = normalizedYouTubeAddress(first);
    const NormalizedAddress address2 = normalizedYouTubeAddress(second);
    const AddressTexts texts1(address1);
    const AddressTexts texts2(address2);
    const std::vector<std::uint32_t> candidates = context.blocks->candidates({&texts1, &texts2});
    const CheckedAddress checkedFirst{address1, texts1};
    const CheckedAddress checkedSecond{address2, texts2};
    // Set on each hit and kept from one block to the next.
    std::string decidingUrl = address1.url;
    Verdict running;
    for (const auto& block : context.blocks->blocks) {
        if (auto [rule, hit] = firstHit(block.blockList, candidates, checkedFirst, checkedSecond); rule) {
            decidingUrl = hit->url;
            running = Verdict::blockedBy(block.name, rule->entry, std::string(first));
        }
        if (auto [rule, hit] = firstHit(block.exceptionList, candidates, checkedFirst, checkedSecond); rule) {
            decidingUrl = hit->url;
            running = Verdict::exception();
        }
        result.watchEntry = YouTubeCheck::WatchEntry{address1.url, decidingUrl};
        if (running.blocks()) break;
    }
    result.verdict = std::move(running);
    result.decidingUrl = std::move(decidingUrl);
    return result;
}

}  // namespace stillmoor::appex
