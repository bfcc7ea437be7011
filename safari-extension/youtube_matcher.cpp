#include "safari-extension/youtube_matcher.h"

#include <utility>

#include "shared/lower_case.h"

namespace stillmoor::appex {
namespace {

// The second address takes part for rules of the site's own paths, and only when it is not empty.
bool secondTakesPart(const WebsiteRule& rule, const NormalizedAddress& second) {
    return !second.host.empty() && !second.url.empty() && beginsWithSitePath(rule.lowered, "/");
}

// The first rule of `rules` that hits either address, and the address it hit.
std::pair<const WebsiteRule*, const NormalizedAddress*> firstHit(const RuleList& rules, const NormalizedAddress& first,
                                                                 const AddressTexts& firstTexts,
                                                                 const NormalizedAddress& second,
                                                                 const AddressTexts& secondTexts) {
    for (std::uint32_t position : rules.candidates({&firstTexts, &secondTexts})) {
        const WebsiteRule& rule = rules[position];
        if (ruleHits(rule, firstTexts)) return {&rule, &first};
        if (secondTakesPart(rule, second) && ruleHits(rule, secondTexts)) return {&rule, &second};
    }
    return {nullptr, nullptr};
}

}  // namespace

NormalizedAddress normalizedYouTubeAddress(std::string_view address) {
    const std::string lowered = localeLowerCased(trimmed(address, '/'));
    return normalizedAddress(withoutSchemes(lowered), {.dropWww = true, .channelLead = ""});
}

YouTubeCheck matchYouTube(const RuleContext& context, std::string_view first, std::string_view second) {
    YouTubeCheck result;
    if (context.paused || !context.blocks) return result;
    const NormalizedAddress address1 = normalizedYouTubeAddress(first);
    const NormalizedAddress address2 = normalizedYouTubeAddress(second);
    const AddressTexts texts1(address1);
    const AddressTexts texts2(address2);
    // Set on each hit and kept from one block to the next.
    std::string decidingUrl = address1.url;
    Verdict running;
    for (const auto& block : *context.blocks) {
        if (auto [rule, hit] = firstHit(block.blockList, address1, texts1, address2, texts2); rule) {
            decidingUrl = hit->url;
            running = Verdict::blockedBy(block.name, rule->entry, std::string(first));
        }
        if (auto [rule, hit] = firstHit(block.exceptionList, address1, texts1, address2, texts2); rule) {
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
