#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace stillmoor::platform {
class Processes;
class Session;
}  // namespace stillmoor::platform

// Processes found by a text in their command line: the user's process listing ("/bin/ps") fed to
// the pattern matcher ("/usr/bin/grep", a basic regular expression). Patterns put their first
// letter in brackets so that they do not match their own text. Every failure means not found.
namespace stillmoor::enforcement {

// Finder's Quick Look preview processes.
inline constexpr std::string_view kQuickLookPattern = "[L]ibrary/Frameworks/QuickLookUI\\.framework";

// The lines of the user's process listing ("pid command" each) that `pattern` matches; absent when
// none did, a program could not be started or the output is not UTF-8. The listing is read to its
// end before the matcher starts, so nothing is left running whatever fails.
std::optional<std::string> matchingProcessLines(platform::Processes& processes, const platform::Session& session,
                                                const std::string& pattern);

// Whether a process matches; always false before system version 13 (nothing is started).
bool findProcess(platform::Processes& processes, const platform::Session& session, const std::string& pattern);

// The same probe with `newPattern` from system version 13 on and `oldPattern` before.
bool findPaneProcess(platform::Processes& processes, const platform::Session& session, const std::string& newPattern,
                     const std::string& oldPattern);

// Ends every Quick Look process (terminate, then at once kill), in listing order, printing on
// `console` those that could not be; does nothing before system version 13.
void killQuickLookProcesses(platform::Processes& processes, const platform::Session& session, std::ostream& console);

}  // namespace stillmoor::enforcement
