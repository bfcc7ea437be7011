/*
 * Decides whether an address is blocked by the published website rules. Each entry becomes an
 * anchored, case-sensitive expression plus a lead. compileRules numbers every rule across all
 * lists and indexes the leads. For each address, candidates looks those leads up at every place a
 * rule may begin, so a check compiles and tries only the rules found. check normalizes the address
 * and visits the blocks in order: a block's exception list overrides its own block-list hit, and
 * the first block left blocking answers.
 */
#include "safari-extension/url_matcher.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "shared/address_host.h"
#include "shared/lower_case.h"

namespace stillmoor::appex {
namespace {

using namespace std::string_view_literals;

// The adult-content check never matches this entry against the address; it only asks whether a
// block list holds exactly this text as stored.
constexpr std::string_view kAdultContentRule = "*.xxx";

// For example, "/@" gives "youtube.com/@".
std::string youTubePath(std::string_view path) { return std::string(kYouTubeDomain) + std::string(path); }

// The consent host of the site, which a published exception for the site may let through.
bool isYouTubeConsentHost(std::string_view host) {
    if (!host.ends_with(kYouTubeDomain)) return false;
    // "consent.youtube.com" leaves "consent.", which passes; the bare site leaves an empty text
    // and fails.
    host.remove_suffix(kYouTubeDomain.size());
    return host.ends_with("consent.");
}

// Copies the text between occurrences into a new string and resumes scanning after each replaced
// one, so replacements never overlap and inserted text is not scanned again: ("a.b.c", ".", "/")
// gives "a/b/c".
std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
        result.append(text, start, found - start).append(to);
    }
    result.append(text, start);
    return result;
}

// A rule's body stands behind any sub-domain, followed by nothing or by "/", "?" or "#" and anything.
constexpr std::string_view kRuleHead = R"(^([^\/]*\.)?)";
// leadOf cuts exactly the sizes of these two texts off an expression to get its body back, so both
// must stay the literal prefix and suffix that rulePattern adds.
constexpr std::string_view kRuleTail = R"(((\/|\?|\#)(.*)?$|$))";

// Rules are keyed by up to this many bytes of their leads.
constexpr std::size_t kLeadKeyLength = 8;

// The entry's text before its first wildcard, read from its expression; absent when the entry has
// backslashes of its own, which can give the expression any shape.
std::optional<std::string> leadOf(std::string_view lowered, std::string_view pattern) {
    // Such entries get no lead, and compileRules then puts them among the rules tried on every
    // address.
    if (lowered.find('\\') != std::string_view::npos) return std::nullopt;
    const std::string_view body =
        pattern.substr(kRuleHead.size(), pattern.size() - kRuleHead.size() - kRuleTail.size());
    std::string lead;
    // The body is the escaped entry. An escaped character adds itself, and an unescaped "." can
    // only be the one ruleToPattern put before "*". So "news*.com" (body "news.*\.com") gives
    // "news", "example.com" gives "example.com", and "*.xxx" gives an empty lead.
    for (std::size_t at = 0; at < body.size(); ++at) {
        if (body[at] == '\\') {
            if (++at < body.size()) lead += body[at];
        } else if (body[at] == '.') {
            break;
        } else {
            lead += body[at];
        }
    }
    return lead;
}

// Where a rule's body may begin in `text`: at its start, or after a dot before its first "/".
std::vector<std::size_t> ruleStartsIn(std::string_view text) {
    // These are the places kRuleHead's optional sub-domain can end. For "a.b.com/x.y" the head is
    // "a.b.com", giving {0, 2, 4}. With no "/", the whole text is the head.
    std::vector<std::size_t> starts{0};
    const std::string_view head = text.substr(0, std::min(text.find('/'), text.size()));
    for (std::size_t at = head.find('.'); at != std::string_view::npos; at = head.find('.', at + 1))
        starts.push_back(at + 1);
    return starts;
}

// Steps shared by the address and adult-content checks; absent when the check answers "false"
// whatever the rules say.
enum class CheckKind { url, adultContent };

std::optional<NormalizedAddress> normalizedForCheck(std::string_view url, CheckKind kind) {
    if (url.starts_with("safari-extension://")) return std::nullopt;
    if (url.starts_with("file://")) return NormalizedAddress{shared::localeLowerCased(url), "", "", ""};
    const std::string_view text = withoutSchemes(trimmed(url, '/'));
    if (kind == CheckKind::adultContent) {
        return normalizedAddress(text, {.dropWww = true, .channelLead = std::nullopt});
    }
    return normalizedAddress(text, {.dropWww = false, .channelLead = "www."});
}

UrlCheck check(const RuleContext& context, std::string_view url, CheckKind kind) {
    // A default UrlCheck: not blocked, with an empty normalized address.
    if (context.paused || !context.blocks) return {};
    auto address = normalizedForCheck(url, kind);
    if (!address) return {};
    const AddressTexts texts(*address);
    // Rule numbers run across every list, so one candidate set serves all blocks.
    const std::vector<std::uint32_t> candidates = context.blocks->candidates({&texts});
    // Every hit of a block list is passed over there.
    const bool consentHost = context.allowYouTubeConsent && isYouTubeConsentHost(address->host);
    // Only a non-blocking verdict outlives a visited block. The answer is therefore "exception"
    // when some block's exception list matched and no block ended blocking, and not blocked
    // otherwise.
    Verdict running;
    for (const auto& block : context.blocks->blocks) {
        // In the adult check, holding the entry marks the block as blocking for any address; only
        // the exception list below looks at the address.
        if (kind == CheckKind::adultContent) {
            for (const auto& rule : block.blockList) {
                if (rule.entry != kAdultContentRule) continue;
                running = Verdict::blockedBy(block.name, rule.entry, std::string(url));
                break;
            }
        } else if (!consentHost) {
            if (const WebsiteRule* hit = block.blockList.firstHit(candidates, texts))
                running = Verdict::blockedBy(block.name, hit->entry, std::string(url));
        }
        // Tried even without a block-list hit, so a matching exception alone turns the verdict
        // into "exception".
        if (block.exceptionList.firstHit(candidates, texts)) running = Verdict::exception();
        // The first block still blocking answers; later blocks are not visited.
        if (running.blocks()) return {std::move(running), std::move(address->url)};
    }
    return {std::move(running), std::move(address->url)};
}

}  // namespace

std::string Verdict::text() const {
    switch (kind) {
        case Kind::notBlocked:
            return "false";
        case Kind::exception:
            return "exception";
        case Kind::blocked:
            break;
    }
    // ordered_json keeps the keys in the order blockId, rule, url.
    const nlohmann::ordered_json verdict = {{"blockId", blockId}, {"rule", rule}, {"url", url}};
    // The address comes from the page and need not be UTF-8.
    return verdict.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Text made only of `character` gives an empty view; trimmed("//a/b//", '/') gives "a/b".
std::string_view trimmed(std::string_view text, char character) {
    const auto first = text.find_first_not_of(character);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(character) - first + 1);
}

std::string_view withoutSchemes(std::string_view text) {
    for (std::string_view scheme : {"https://"sv, "http://"sv, "ftp://"sv}) {
        if (text.starts_with(scheme)) text.remove_prefix(scheme.size());
    }
    return text;
}

std::string withShortChannelPaths(std::string text, std::string_view lead) {
    const std::string shortPath = youTubePath("/");
    for (std::string_view path : {"/@"sv, "/user/"sv}) {
        const std::string longPath = std::string(lead) + youTubePath(path);
        if (text.starts_with(longPath)) return replacedAll(std::move(text), longPath, shortPath);
    }
    return text;
}

NormalizedAddress normalizedAddress(std::string_view address, Normalization how) {
    const shared::AddressParts parts = shared::addressParts(address);
    std::string url;
    url.reserve(parts.host.size() + parts.rest.size());
    url.append(parts.host).append(parts.rest);
    if (how.dropWww && url.starts_with("www.")) url.erase(0, 4);
    if (how.channelLead) url = withShortChannelPaths(std::move(url), *how.channelLead);
    const std::size_t hostEnd = std::min(url.find_first_of("/?#"), url.size());
    NormalizedAddress normalized;
    // The host loses its end dots, but `url` keeps them.
    normalized.host = trimmed(std::string_view(url).substr(0, hostEnd), '.');
    if (normalized.host.find("xn--") != std::string::npos) {
        // The untrimmed host part is decoded, so the Unicode address lines up with `url` from
        // hostEnd on.
        std::string unicodeUrl = shared::unicodeHost(std::string_view(url).substr(0, hostEnd));
        unicodeUrl.append(url, hostEnd);
        // The Unicode fields stay empty unless decoding changed something.
        if (unicodeUrl != url) {
            normalized.unicodeHost = shared::unicodeHost(normalized.host);
            normalized.unicodeUrl = std::move(unicodeUrl);
        }
    }
    normalized.url = std::move(url);
    return normalized;
}

// Inputs are in the order host, address, then the Unicode host and address; starts_ holds the rule
// starts at the same index.
AddressTexts::AddressTexts(const NormalizedAddress& address) {
    std::vector<const std::string*> texts = {&address.host, &address.url};
    if (!address.unicodeUrl.empty()) texts.insert(texts.end(), {&address.unicodeHost, &address.unicodeUrl});
    for (const std::string* text : texts) {
        // Each input sits behind a unique_ptr, so the input object itself is not moved when
        // inputs_ grows.
        auto input = std::make_unique<shared::RegexInput>(*text, shared::RegexCase::sensitive);
        starts_.push_back(ruleStartsIn(input->text()));
        inputs_.push_back(std::move(input));
    }
}

std::string ruleToPattern(std::string_view entry) {
    // An entry's channel path is shortened with an empty lead, so "youtube.com/@abc" is stored as
    // "youtube.com/abc", matching addresses shortened the same way.
    std::string text = withShortChannelPaths(std::string(trimmed(entry, '/')), "");
    std::string pattern;
    pattern.reserve(text.size() * 2);
    for (char c : text) {
        // A backslash of the entry is left alone, so an entry can still carry an expression.
        if ("-[]/{}()+?^$|."sv.find(c) != std::string_view::npos) pattern += '\\';
        // "*" becomes ".*", for example "a*.b" gives "a.*\.b".
        if (c == '*') pattern += '.';
        pattern += c;
    }
    // Lower-casing comes after escaping, and the expression is compiled case-sensitive.
    return shared::localeLowerCased(pattern);
}

std::string rulePattern(std::string_view loweredEntry) {
    // "example.com" gives "^([^\/]*\.)?example\.com((\/|\?|\#)(.*)?$|$)", which matches
    // "news.example.com/x" but not "badexample.com".
    return std::string(kRuleHead) + ruleToPattern(loweredEntry) + std::string(kRuleTail);
}

// Each member is built from the one before, which relies on the declaration order entry, lowered,
// pattern, lead.
WebsiteRule::WebsiteRule(std::string stored)
    : entry(std::move(stored)),
      lowered(shared::localeLowerCased(entry)),
      pattern(rulePattern(lowered), shared::RegexCase::sensitive),
      lead(leadOf(lowered, pattern.pattern())) {}

bool ruleHits(const WebsiteRule& rule, const AddressTexts& address) {
    const shared::Regex& regex = rule.pattern.get();
    // Tries the host, the address, then their Unicode forms, stopping at the first match.
    for (const auto& input : address.inputs()) {
        if (regex.test(*input)) return true;
    }
    return false;
}

std::vector<std::uint32_t> PublishedRules::candidates(std::initializer_list<const AddressTexts*> addresses) const {
    // Rules without a lead are always candidates.
    std::vector<std::uint32_t> found = everywhere;
    if (!leads.empty()) {
        for (const AddressTexts* address : addresses) {
            for (std::size_t i = 0; i < address->inputs().size(); ++i) {
                const std::string_view text = address->inputs()[i]->text();
                // For "news.example.com", starts are {0, 5}; at 5, an 8-byte key finds a rule
                // whose lead begins "example.".
                for (std::size_t start : address->ruleStarts(i)) {
                    for (std::size_t length : leads.lengths()) {
                        // The loop stops at the first key length that runs past the end of the
                        // text.
                        if (length > text.size() - start) break;
                        if (const auto* numbers = leads.find(text.substr(start, length))) {
                            for (std::size_t number : *numbers) found.push_back(static_cast<std::uint32_t>(number));
                        }
                    }
                }
            }
        }
    }
    // Several texts and starts can find the same rule. Sorting and removing duplicates gives the
    // ascending set that RuleList::first searches with lower_bound.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

PublishedRules compileRules(const shared::BlockListInfo& blocks) {
    PublishedRules rules;
    rules.blocks.reserve(blocks.size());
    // One counter runs across every list of every block, so a number names one rule everywhere.
    std::uint32_t next = 0;
    const auto fill = [&](const std::vector<std::string>& entries) {
        RuleList list(next);
        for (const auto& entry : entries) {
            // Empty entries get no number.
            if (entry.empty()) continue;
            const WebsiteRule& rule = list.add(entry);
            // The index key is at most the first eight bytes of the lead. Rules with an absent or
            // empty lead, such as "*.xxx", go to `everywhere`.
            if (rule.lead && !rule.lead->empty()) {
                rules.leads.add(rule.lead->substr(0, kLeadKeyLength), next);
            } else {
                rules.everywhere.push_back(next);
            }
            ++next;
        }
        return list;
    };
    for (const auto& [name, info] : blocks) {
        // The block list is numbered before the exception list.
        RuleList blockList = fill(info.blockList);
        // Calling fill for the block list in its own statement fixes that order, because the order
        // of evaluating arguments within one call is unspecified.
        rules.blocks.push_back(BlockRules{name, std::move(blockList), fill(info.exceptionList)});
    }
    rules.leads.seal();
    return rules;
}

bool beginsWithSitePath(std::string_view text, std::string_view path) {
    // ("youtube.com/@x", "/") holds; ("youtube.co", "/") does not.
    return text.starts_with(kYouTubeDomain) && text.substr(kYouTubeDomain.size()).starts_with(path);
}

UrlCheck matchUrl(const RuleContext& context, std::string_view url) { return check(context, url, CheckKind::url); }

UrlCheck matchAdultContent(const RuleContext& context, std::string_view url) {
    return check(context, url, CheckKind::adultContent);
}

}  // namespace stillmoor::appex
