#include "relay/extension_commands.h"

#include <array>
#include <cmath>
#include <optional>

#include "shared/lower_case.h"

namespace stillmoor::relay {
namespace {

// `text` with each `from` replaced by `to`, from left to right, in one pass: a message may be as
// long as a frame and hold millions of them.
std::string replacedAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string replaced;
    replaced.reserve(text.size());
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
        replaced.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
    replaced.append(text);
    return replaced;
}

// The text between the message's first and last double quote, with the JSON escapes the
// extension writes undone; an "@" inside a field stays as two backslashes until the fields are
// split.
std::optional<std::string> commandText(std::string_view message) {
    auto first = message.find('"');
    auto last = message.rfind('"');
    if (first == std::string_view::npos || last <= first) return std::nullopt;
    std::string_view inner = message.substr(first + 1, last - first - 1);
    while (!inner.empty() && inner.front() == '"') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == '"') inner.remove_suffix(1);
    return replacedAll(replacedAll(inner, "\\\"", "\""), "\\\\@", "\\\\");
}

// Field `index` (1 or 2) of the text, with its "@" placeholders restored; absent when missing.
std::optional<std::string> field(std::string_view text, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        auto at = text.find('@');
        if (at == std::string_view::npos) return std::nullopt;
        text.remove_prefix(at + 1);
    }
    return replacedAll(text.substr(0, text.find('@')), "\\\\", "@");
}

enum class Command {
    blocked,
    stats,
    strictStats,
    openBlocker,
    pause,
    addBlock,
    startBlock,
    startDelayBreak,
    stopDelayBreak,
    startRandomTextUnblock,
};

struct CommandPrefix {
    std::string_view prefix;
    Command command;
};

// Tested in this order; the first prefix the text begins with decides.
constexpr std::array<CommandPrefix, 10> kCommands = {{
    {"blocked@", Command::blocked},
    {"stats@", Command::stats},
    {"strictStats@", Command::strictStats},
    {"open-blocker", Command::openBlocker},
    {"pause", Command::pause},
    {"add-block@", Command::addBlock},
    {"start-block@", Command::startBlock},
    {"start-delay-break@", Command::startDelayBreak},
    {"stop-delay-break@", Command::stopDelayBreak},
    {"start-random-text-unblock@", Command::startRandomTextUnblock},
}};

ExtensionCommand count(CountBrowsing::Kind kind, std::string_view text) {
    std::string domain = field(text, 1).value_or("");
    if (domain.size() > shared::kLongestReportedDomain) return IgnoredMessage{};
    return CountBrowsing{kind, shared::lowerCased(domain)};
}

ExtensionCommand launchWithBlock(std::string_view option, std::string_view text) {
    return LaunchApplication{{std::string(option), field(text, 1).value_or("")}};
}

}  // namespace

ExtensionCommand readExtensionCommand(std::string_view message) {
    if (message.empty()) return EndHost{};
    auto text = commandText(message);
    if (!text) return IgnoredMessage{};
    const CommandPrefix* found = nullptr;
    for (const auto& entry : kCommands) {
        if (text->starts_with(entry.prefix)) {
            found = &entry;
            break;
        }
    }
    if (!found) return IgnoredMessage{};
    switch (found->command) {
        case Command::blocked:
            return count(CountBrowsing::Kind::blocked, *text);
        case Command::stats:
            return count(CountBrowsing::Kind::stats, *text);
        case Command::strictStats:
            return count(CountBrowsing::Kind::strictStats, *text);
        case Command::openBlocker:
            return LaunchApplication{{"-open-blocker"}};
        case Command::pause:
            return LaunchApplication{{"-pause", "SMMsgHost"}};
        case Command::addBlock: {
            auto name = field(*text, 1);
            auto url = field(*text, 2);
            // Without a website there is nothing to add.
            if (!name || !url) return IgnoredMessage{};
            return LaunchApplication{{"-add", *name, "-web", shared::lowerCased(*url)}};
        }
        case Command::startBlock:
            return launchWithBlock("-start", *text);
        case Command::startDelayBreak:
            return launchWithBlock("-start-delay-break", *text);
        case Command::stopDelayBreak:
            return launchWithBlock("-stop-delay-break", *text);
        case Command::startRandomTextUnblock:
            return launchWithBlock("-start-random-text-unblock", *text);
    }
    return IgnoredMessage{};
}

bool countBrowsing(BrowserCounters& counters, const CountBrowsing& report, double now, std::size_t alsoUnwritten) {
    // Only what is new takes room: a domain counted already still counts.
    auto fits = [&](const auto& counts, std::size_t more) {
        if (!counts.contains(report.domain)) more += shared::domainCountBytes(report.domain);
        if (!shared::fitsUnwrittenBrowsing(counters.bytes + alsoUnwritten, more)) return false;
        counters.bytes += more;
        return true;
    };
    switch (report.kind) {
        case CountBrowsing::Kind::stats:
            if (!fits(counters.stats, 0)) return false;
            counters.stats[report.domain] += kSecondsPerReport;
            return true;
        case CountBrowsing::Kind::strictStats:
            if (!fits(counters.statsStrict, 0)) return false;
            counters.statsStrict[report.domain] += kSecondsPerReport;
            return true;
        case CountBrowsing::Kind::blocked:
            if (!fits(counters.blocked, shared::kBlockedVisitBytes)) return false;
            // Halves away from zero, as the statistics expect whole seconds.
            counters.blocked[report.domain].push_back(std::round(now));
            return true;
    }
    return false;
}

}  // namespace stillmoor::relay
