/*
 * Runs the process lister for the login user and pipes its output through the pattern matcher. It
 * then answers from the matched text: whether a process was found, or the process numbers to end.
 * The system's major version picks which pane pattern applies, or whether a probe runs at all.
 * leadingPid reads the number that starts each matched line.
 */
#include "app/enforcement/process_probes.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/processes.h"
#include "platform/program_ending.h"
#include "platform/session.h"
#include "shared/block_text.h"
#include "shared/text_helpers.h"

namespace stillmoor::enforcement {
namespace {

// From this major version on, the newer pane patterns apply and findProcess and the Quick Look
// probe run at all.
constexpr int kPaneSystemVersion = 13;

bool isNewSystem(const platform::Session& session) { return session.systemVersion().major >= kPaneSystemVersion; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The process number that begins a line, after any spaces and tabs.
std::optional<int> leadingPid(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size() && isBlank(line[begin])) ++begin;
    std::size_t end = begin;
    while (end < line.size() && !isBlank(line[end])) ++end;
    // Example: "  412 /System/..." skips two blanks and reads "412"; a token that does not read,
    // or lies outside 32 bits, gives nothing.
    auto number = shared::parseBlockInteger(line.substr(begin, end - begin));
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

}  // namespace

std::optional<std::string> matchingProcessLines(platform::Processes& processes, const platform::Session& session,
                                                const std::string& pattern) {
    // The user's processes only: "-A" would add every other account's, as this lister joins its
    // selections, and the probes must neither see nor end those.
    auto listing = processes.run("/bin/ps", {"-u", session.loginName(), "-o", "pid=,command="});
    if (!listing) return std::nullopt;
    auto matched = processes.run("/usr/bin/grep", {pattern}, listing->output);
    // An empty match means no line matched, and it is reported the same way as a failure.
    if (!matched || matched->output.empty() || !shared::isValidUtf8(matched->output)) return std::nullopt;
    return std::move(matched->output);
}

bool findProcess(platform::Processes& processes, const platform::Session& session, const std::string& pattern) {
    if (!isNewSystem(session)) return false;
    return matchingProcessLines(processes, session, pattern).has_value();
}

bool findPaneProcess(platform::Processes& processes, const platform::Session& session, const std::string& newPattern,
                     const std::string& oldPattern) {
    const auto& pattern = isNewSystem(session) ? newPattern : oldPattern;
    return matchingProcessLines(processes, session, pattern).has_value();
}

void killQuickLookProcesses(platform::Processes& processes, const platform::Session& session, std::ostream& console) {
    if (!isNewSystem(session)) return;
    auto lines = matchingProcessLines(processes, session, std::string(kQuickLookPattern));
    if (!lines) return;
    std::vector<int> pids;
    // Lines whose first field is no process number are skipped, and every number is gathered
    // before any process is ended.
    for (auto line : shared::splitBlockText(*lines, '\n')) {
        if (auto pid = leadingPid(line)) pids.push_back(*pid);
    }
    // Refused for pid 0, 1, negative numbers and the agent itself by the platform layer.
    for (int pid : pids) platform::endProcess(processes, pid, "Quick Look", console);
}

}  // namespace stillmoor::enforcement
