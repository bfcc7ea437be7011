#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "safari-extension/url_matcher.h"

// Whether a YouTube page is blocked, tried on the page's address and on a second address that the
// page script sends with it (the channel of a video, in one of its forms).
namespace stillmoor::appex {

struct YouTubeCheck {
    Verdict verdict;
    // The normalized address that decided the check: where a blocked visit is recorded.
    std::string decidingUrl;
    // The normalized page address and the one that decided, for the watch map; absent when no
    // block was visited.
    struct WatchEntry {
        std::string pageUrl;
        std::string decidingUrl;
        bool operator==(const WatchEntry&) const = default;
    };
    std::optional<WatchEntry> watchEntry;

    bool operator==(const YouTubeCheck&) const = default;
};

// The YouTube form of an address: lower-cased, without "/" at either end, scheme or "www.", channel
// paths in their short form.
NormalizedAddress normalizedYouTubeAddress(std::string_view address);

// `first` and `second` are the two values of the check, lower-cased. The second value takes part only
// for rules of the site's own paths, and only when it is not empty. The verdict's "url" is always the
// first value.
YouTubeCheck matchYouTube(const RuleContext& context, std::string_view first, std::string_view second);

}  // namespace stillmoor::appex
