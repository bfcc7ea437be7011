#include "safari-extension/youtube_matcher.h"

#include "shared/lower_case.h"

namespace stillmoor::appex {
namespace {

// The rule matched one of the two addresses: which one, or none.
const NormalizedAddress* hitAddress(const WebsiteRule& rule, const NormalizedAddress& first,
                                    const NormalizedAddress& second) {
    if (ruleHits(rule, first)) return &first;
    const bool secondTakesPart = !second.host.empty() && !second.url.empty() && beginsWithSitePath(rule.lowered, "/");
    if (secondTakesPart && ruleHits(rule, second)) return &second;
    return nullptr;
}

}  // namespace

NormalizedAddress normalizedYouTubeAddress(std::string_view address) {
    std::string lowered = localeLowerCased(trimmed(address, '/'));
    std::string_view text = withoutSchemes(lowered);
    if (text.starts_with("www.")) text.remove_prefix(4);
    std::string url = withShortChannelPaths(std::string(text), "");
    std::string host = hostOf(url);
    return {std::move(url), std::move(host)};
}

YouTubeCheck matchYouTube(const RuleContext& context, std::string_view first, std::string_view second) {
    YouTubeCheck result;
    if (context.paused || !context.blocks) return result;
    const NormalizedAddress address1 = normalizedYouTubeAddress(first);
    const NormalizedAddress address2 = normalizedYouTubeAddress(second);
    // Set on each hit and kept from one block to the next.
    std::string decidingUrl = address1.url;
    Verdict running;
    for (const auto& block : *context.blocks) {
        // An entry that did not compile answers "false"; what earlier blocks stored in the map stays.
        auto uncompiled = [&] {
            YouTubeCheck answer;
            answer.watchEntry = std::move(result.watchEntry);
            return answer;
        };
        const NormalizedAddress* hit = nullptr;
        for (const auto& rule : block.blockList) {
            if (!rule.pattern.compiled()) return uncompiled();
            if ((hit = hitAddress(rule, address1, address2))) {
                decidingUrl = hit->url;
                running = Verdict::blockedBy(block.name, rule.entry, std::string(first));
                break;
            }
        }
        for (const auto& rule : block.exceptionList) {
            if (!rule.pattern.compiled()) return uncompiled();
            if ((hit = hitAddress(rule, address1, address2))) {
                decidingUrl = hit->url;
                running = Verdict::exception();
                break;
            }
        }
        result.watchEntry = YouTubeCheck::WatchEntry{address1.url, decidingUrl};
        if (running.blocks()) break;
    }
    result.verdict = std::move(running);
    result.decidingUrl = std::move(decidingUrl);
    return result;
}

}  // namespace stillmoor::appex
