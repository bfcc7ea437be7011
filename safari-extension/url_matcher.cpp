#include "safari-extension/url_matcher.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "shared/lower_case.h"

namespace stillmoor::appex {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kAdultContentRule = "*.xxx";

std::string youTubePath(std::string_view path) { return std::string(kYouTubeDomain) + std::string(path); }

// The consent host of the site, which a published exception for the site may let through.
bool isYouTubeConsentHost(std::string_view host) {
    if (!host.ends_with(kYouTubeDomain)) return false;
    host.remove_suffix(kYouTubeDomain.size());
    return host.ends_with("consent.");
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
        result.append(text, start, found - start).append(to);
    }
    result.append(text, start);
    return result;
}

NormalizedAddress normalized(std::string url) {
    std::string host = hostOf(url);
    return {std::move(url), std::move(host)};
}

// Steps shared by the address and adult-content checks; absent when the check answers "false"
// whatever the rules say.
enum class CheckKind { url, adultContent };

std::optional<NormalizedAddress> normalizedForCheck(std::string_view url, CheckKind kind) {
    if (url.starts_with("safari-extension://")) return std::nullopt;
    if (url.starts_with("file://")) return NormalizedAddress{localeLowerCased(url), ""};
    std::string_view text = withoutSchemes(trimmed(url, '/'));
    if (kind == CheckKind::adultContent) {
        if (text.starts_with("www.")) text.remove_prefix(4);
        return normalized(std::string(text));
    }
    return normalized(withShortChannelPaths(std::string(text), "www."));
}

// The outcome of one block's lists.
enum class ListWalk { noHit, hit, uncompiled };

template <class Hits>
ListWalk walk(const std::vector<WebsiteRule>& rules, Hits hits) {
    for (const auto& rule : rules) {
        if (!rule.pattern.compiled()) return ListWalk::uncompiled;
        if (hits(rule)) return ListWalk::hit;
    }
    return ListWalk::noHit;
}

UrlCheck check(const RuleContext& context, std::string_view url, CheckKind kind) {
    if (context.paused || !context.blocks) return {};
    auto address = normalizedForCheck(url, kind);
    if (!address) return {};
    Verdict running;
    for (const auto& block : *context.blocks) {
        if (kind == CheckKind::adultContent) {
            for (const auto& rule : block.blockList) {
                if (rule.entry != kAdultContentRule) continue;
                running = Verdict::blockedBy(block.name, rule.entry, std::string(url));
                break;
            }
        } else {
            const WebsiteRule* hit = nullptr;
            auto blockWalk = walk(block.blockList, [&](const WebsiteRule& rule) {
                if (!ruleHits(rule, *address)) return false;
                if (context.allowYouTubeConsent && isYouTubeConsentHost(address->host)) return false;
                hit = &rule;
                return true;
            });
            if (blockWalk == ListWalk::uncompiled) return {};
            if (hit) running = Verdict::blockedBy(block.name, hit->entry, std::string(url));
        }
        auto exceptionWalk = walk(block.exceptionList, [&](const WebsiteRule& rule) { return ruleHits(rule, *address); });
        if (exceptionWalk == ListWalk::uncompiled) return {};
        if (exceptionWalk == ListWalk::hit) running = Verdict::exception();
        if (running.blocks()) return {std::move(running), std::move(address->url)};
    }
    return {std::move(running), std::move(address->url)};
}

}  // namespace

std::string Verdict::text() const {
    switch (kind) {
        case Kind::notBlocked: return "false";
        case Kind::exception: return "exception";
        case Kind::blocked: break;
    }
    const nlohmann::ordered_json verdict = {{"blockId", blockId}, {"rule", rule}, {"url", url}};
    // The address comes from the page and need not be UTF-8.
    return verdict.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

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

std::string hostOf(std::string_view normalizedUrl) {
    return std::string(trimmed(normalizedUrl.substr(0, normalizedUrl.find('/')), '.'));
}

std::string ruleToPattern(std::string_view entry) {
    std::string text = withShortChannelPaths(std::string(trimmed(entry, '/')), "");
    std::string pattern;
    pattern.reserve(text.size() * 2);
    for (char c : text) {
        // A backslash of the entry is left alone, so an entry can still carry an expression.
        if ("-[]/{}()+?^$|."sv.find(c) != std::string_view::npos) pattern += '\\';
        if (c == '*') pattern += '.';
        pattern += c;
    }
    return localeLowerCased(pattern);
}

std::string rulePattern(std::string_view loweredEntry) {
    return R"(^([^\/]*\.)?)" + ruleToPattern(loweredEntry) + R"(((\/|\?|\#)(.*)?$|$))";
}

WebsiteRule::WebsiteRule(std::string stored)
    : entry(std::move(stored)), lowered(localeLowerCased(entry)), pattern(rulePattern(lowered), RegexCase::sensitive) {}

PublishedRules compileRules(const BlockListInfo& blocks) {
    PublishedRules rules;
    rules.reserve(blocks.size());
    for (const auto& [name, info] : blocks) {
        BlockRules block;
        block.name = name;
        for (const auto& entry : info.blockList) {
            if (!entry.empty()) block.blockList.emplace_back(entry);
        }
        for (const auto& entry : info.exceptionList) {
            if (!entry.empty()) block.exceptionList.emplace_back(entry);
        }
        rules.push_back(std::move(block));
    }
    return rules;
}

bool beginsWithSitePath(std::string_view text, std::string_view path) {
    return text.starts_with(kYouTubeDomain) && text.substr(kYouTubeDomain.size()).starts_with(path);
}

bool ruleHits(const WebsiteRule& rule, const NormalizedAddress& address) {
    return rule.pattern.test(address.host) || rule.pattern.test(address.url);
}

UrlCheck matchUrl(const RuleContext& context, std::string_view url) { return check(context, url, CheckKind::url); }

UrlCheck matchAdultContent(const RuleContext& context, std::string_view url) {
    return check(context, url, CheckKind::adultContent);
}

}  // namespace stillmoor::appex
