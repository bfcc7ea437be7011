#pragma once

#include <cstddef>
#include <string_view>

// What the relays and the Safari extension take of the browsing their extensions report, and the
// room the counts not yet stored may take, reckoned alike by both.
namespace stillmoor::shared {

// A report of a longer domain (or Safari page key) is ignored: no host name is this long, and every
// later statistics read would carry the text.
inline constexpr std::size_t kLongestReportedDomain = 2048;

// The most the counts not yet stored may take.
inline constexpr std::size_t kMostUnwrittenBrowsing = std::size_t{8} << 20;
// What a domain takes beyond its length in each count it is in, and what a blocked visit takes.
inline constexpr std::size_t kDomainCountBytes = 128;
inline constexpr std::size_t kBlockedVisitBytes = 16;

// What a domain's count takes, `domain` the text its count is stored under.
inline std::size_t domainCountBytes(std::string_view domain) { return domain.size() + kDomainCountBytes; }

// Whether `more` bytes fit beside the `held` ones.
inline bool fitsUnwrittenBrowsing(std::size_t held, std::size_t more) { return held + more <= kMostUnwrittenBrowsing; }

}  // namespace stillmoor::shared
