#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/block_list_info.h"
#include "shared/regex.h"

// Whether an address that the page script reports is blocked by the published website rules.
namespace stillmoor::appex {

// The YouTube site as a normalized address carries it, and its name up to and including the first
// dot. Every YouTube-specific text is built from these.
inline constexpr std::string_view kYouTubeDomain = "youtube.com";
inline constexpr std::string_view kYouTubeLabelPrefix = "youtube.";

// The answer to a check.
struct Verdict {
    enum class Kind { notBlocked, exception, blocked };

    Kind kind = Kind::notBlocked;
    // For a blocking verdict: the block, its rule as stored, and the address as the check got it.
    std::string blockId;
    std::string rule;
    std::string url;

    static Verdict exception() {
        Verdict verdict;
        verdict.kind = Kind::exception;
        return verdict;
    }
    static Verdict blockedBy(std::string blockId, std::string rule, std::string url) {
        return {Kind::blocked, std::move(blockId), std::move(rule), std::move(url)};
    }
    bool blocks() const { return kind == Kind::blocked; }
    // What the page script reads: "false", "exception", or a JSON object with "blockId", "rule"
    // and "url".
    std::string text() const;

    bool operator==(const Verdict&) const = default;
};

// The body of a rule's expression: the entry (lower-cased by the caller) with "/" trimmed, YouTube
// channel paths in their short form, the expression's special characters escaped and "*" standing
// for any text.
std::string ruleToPattern(std::string_view entry);

// The whole expression of an entry: the rule on the host or the address, behind any sub-domain,
// followed by nothing or by "/", "?" or "#" and anything.
std::string rulePattern(std::string_view loweredEntry);

// A website entry of a block, compiled once per published block list.
struct WebsiteRule {
    explicit WebsiteRule(std::string entry);

    std::string entry;    // as stored
    std::string lowered;  // in the user's locale
    Regex pattern;        // case-sensitive; may have failed to compile
};

struct BlockRules {
    std::string name;
    // Empty entries are left out: they never take part.
    std::vector<WebsiteRule> blockList;
    std::vector<WebsiteRule> exceptionList;
};

// The published blocks, in the order the checks visit them.
using PublishedRules = std::vector<BlockRules>;

PublishedRules compileRules(const BlockListInfo& blocks);

// What a check reads of the extension's state, taken in one piece.
struct RuleContext {
    std::shared_ptr<const PublishedRules> blocks;
    bool paused = false;               // the published pause is exactly "true"
    bool allowYouTubeConsent = false;  // the consent host of the site is never blocked
};

// An address and its host, as the rules are tried on them.
struct NormalizedAddress {
    std::string url;
    std::string host;
};

// The normalized address's text before its first "/", without dots at either end.
std::string hostOf(std::string_view normalizedUrl);
// `text` without any of `character` at either end.
std::string_view trimmed(std::string_view text, char character);
// Drops "https://", then "http://", then "ftp://", each only when the text then begins with it.
std::string_view withoutSchemes(std::string_view text);
// Channel addresses in their short form: when `text` begins with `lead`, the site and "/@" (or else
// "/user/"), every such occurrence becomes the site and "/".
std::string withShortChannelPaths(std::string text, std::string_view lead);

// `text` begins with the site followed by `path`.
bool beginsWithSitePath(std::string_view text, std::string_view path);

// The rule matches the host or the address.
bool ruleHits(const WebsiteRule& rule, const NormalizedAddress& address);

// A verdict with the normalized address under which a blocked visit is recorded.
struct UrlCheck {
    Verdict verdict;
    std::string normalizedUrl;

    bool operator==(const UrlCheck&) const = default;
};

// `url` is the page script's address, lower-cased. A block blocks when its block list matches and
// its own exception list does not; the first such block visited answers. An entry that did not
// compile answers "false" for the whole check.
UrlCheck matchUrl(const RuleContext& context, std::string_view url);

// The same for the adult-content check: a block whose list holds "*.xxx" blocks every address that
// its exception list does not match.
UrlCheck matchAdultContent(const RuleContext& context, std::string_view url);

}  // namespace stillmoor::appex
