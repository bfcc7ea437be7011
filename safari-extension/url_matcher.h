#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/block_list_info.h"
#include "shared/list_entry_pattern.h"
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

// An address and its host, as the rules are tried on them. The host is without user name,
// password and port; so is the address. When the host has labels in their "xn--" form, the rules
// are also tried on both with those labels in Unicode.
struct NormalizedAddress {
    std::string url;
    std::string host;
    std::string unicodeUrl;   // empty when the same as `url`
    std::string unicodeHost;  // empty when the same as `host`
};

// The texts of one address, each read once for all the rules tried on it.
class AddressTexts {
public:
    explicit AddressTexts(const NormalizedAddress& address);
    AddressTexts(const AddressTexts&) = delete;
    AddressTexts& operator=(const AddressTexts&) = delete;

    std::span<const std::unique_ptr<shared::RegexInput>> inputs() const { return inputs_; }
    // Where a rule may begin in the input at `at`: its start, and after each dot before its first "/".
    std::span<const std::size_t> ruleStarts(std::size_t at) const { return starts_[at]; }

private:
    std::vector<std::unique_ptr<shared::RegexInput>> inputs_;
    std::vector<std::vector<std::size_t>> starts_;
};

// A website entry of a block, as a published block list holds it.
struct WebsiteRule {
    explicit WebsiteRule(std::string entry);

    std::string entry;          // as stored
    std::string lowered;        // in the user's locale
    shared::LazyRegex pattern;  // case-sensitive; compiled when first tried, and may fail to compile
    // What a match must begin with, at the start of a text or after a dot before its first "/": the
    // entry's text before its first wildcard. Absent when the entry carries an expression of its own.
    std::optional<std::string> lead;
};

// The rule matches the host or the address, in either form. A rule that does not compile matches
// nothing.
bool ruleHits(const WebsiteRule& rule, const AddressTexts& address);

// One list of a block: its rules in order, numbered on from `first` across every published list.
class RuleList {
public:
    explicit RuleList(std::uint32_t first = 0) : first_(first) {}

    const WebsiteRule& add(std::string entry) { return rules_.emplace_back(std::move(entry)); }

    std::size_t size() const { return rules_.size(); }
    const WebsiteRule& operator[](std::size_t at) const { return rules_[at]; }
    auto begin() const { return rules_.begin(); }
    auto end() const { return rules_.end(); }

    // The first of this list's rules among `candidates` (rule numbers, ascending) for which `hits`
    // holds.
    template <class Hits>
    const WebsiteRule* first(std::span<const std::uint32_t> candidates, Hits&& hits) const {
        for (auto at = std::lower_bound(candidates.begin(), candidates.end(), first_);
             at != candidates.end() && *at - first_ < rules_.size(); ++at) {
            const WebsiteRule& rule = rules_[*at - first_];
            if (hits(rule)) return &rule;
        }
        return nullptr;
    }
    // The first of them that hits the address.
    const WebsiteRule* firstHit(std::span<const std::uint32_t> candidates, const AddressTexts& address) const {
        return first(candidates, [&](const WebsiteRule& rule) { return ruleHits(rule, address); });
    }

private:
    std::uint32_t first_;
    std::vector<WebsiteRule> rules_;
};

struct BlockRules {
    std::string name;
    // Empty entries are left out: they never take part.
    RuleList blockList;
    RuleList exceptionList;
};

// The published blocks, in the order the checks visit them, and which of their rules may match an
// address, found from the rules' leads once for all the lists, so that a check compiles and tries
// only those.
struct PublishedRules {
    std::vector<BlockRules> blocks;

    // The numbers of the rules that may match one of the addresses' texts, ascending: every rule
    // that matches one of them is among them.
    std::vector<std::uint32_t> candidates(std::initializer_list<const AddressTexts*> addresses) const;

    shared::LiteralIndex leads;             // up to a few bytes of each lead, to the rules' numbers
    std::vector<std::uint32_t> everywhere;  // rules without a lead, tried on every address
};

PublishedRules compileRules(const shared::BlockListInfo& blocks);

// What a check reads of the extension's state, taken in one piece.
struct RuleContext {
    std::shared_ptr<const PublishedRules> blocks;
    bool paused = false;               // the published pause is exactly "true"
    bool allowYouTubeConsent = false;  // the consent host of the site is never blocked
};

// How a check normalizes an address.
struct Normalization {
    bool dropWww = false;  // a leading "www." goes
    // Channel paths in their short form when the address begins with this and the site.
    std::optional<std::string_view> channelLead;
};

// An address without its scheme in its normalized form: user name, password and port dropped, then
// "www." and channel paths as `how` says; the host is what is left before the first "/", "?" or
// "#", without dots at either end.
NormalizedAddress normalizedAddress(std::string_view address, Normalization how);
// `text` without any of `character` at either end.
std::string_view trimmed(std::string_view text, char character);
// Drops "https://", then "http://", then "ftp://", each only when the text then begins with it.
std::string_view withoutSchemes(std::string_view text);
// Channel addresses in their short form: when `text` begins with `lead`, the site and "/@" (or else
// "/user/"), every such occurrence becomes the site and "/".
std::string withShortChannelPaths(std::string text, std::string_view lead);

// `text` begins with the site followed by `path`.
bool beginsWithSitePath(std::string_view text, std::string_view path);

// A verdict with the normalized address under which a blocked visit is recorded.
struct UrlCheck {
    Verdict verdict;
    std::string normalizedUrl;

    bool operator==(const UrlCheck&) const = default;
};

// `url` is the page script's address, lower-cased. A block blocks when its block list matches and
// its own exception list does not; the first such block visited answers. An entry that does not
// compile is passed over: the others still decide.
UrlCheck matchUrl(const RuleContext& context, std::string_view url);

// The same for the adult-content check: a block whose list holds "*.xxx" blocks every address that
// its exception list does not match.
UrlCheck matchAdultContent(const RuleContext& context, std::string_view url);

}  // namespace stillmoor::appex
