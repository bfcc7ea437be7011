#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/browsing_reports.h"

// The extension's messages: a JSON string holding a command word and "@"-separated fields.
namespace stillmoor::relay {

// Browsing counted since the last statistics write, by lower-cased domain.
struct BrowserCounters {
    std::map<std::string, double> stats;                 // seconds
    std::map<std::string, double> statsStrict;           // seconds, strict statistics
    std::map<std::string, std::vector<double>> blocked;  // times of blocked visits, whole Unix seconds
    // What they take: each domain shared::domainCountBytes in each count, and each blocked visit
    // shared::kBlockedVisitBytes.
    std::size_t bytes = 0;

    bool empty() const { return stats.empty() && statsStrict.empty() && blocked.empty(); }
};

// Seconds one "stats@" or "strictStats@" message stands for.
inline constexpr double kSecondsPerReport = 2.0;

struct EndHost {};  // an empty message
struct CountBrowsing {
    enum class Kind { stats, strictStats, blocked };
    Kind kind;
    std::string domain;  // lower-cased
};
// Starts the application with these arguments after its own path.
struct LaunchApplication {
    std::vector<std::string> arguments;
    bool operator==(const LaunchApplication&) const = default;
};
struct IgnoredMessage {};
using ExtensionCommand = std::variant<IgnoredMessage, EndHost, CountBrowsing, LaunchApplication>;

ExtensionCommand readExtensionCommand(std::string_view message);

// Adds one report to the counters; `now` is the Unix time of the message. A report that would
// make them and `alsoUnwritten` bytes more than shared::kMostUnwrittenBrowsing (the minutes kept
// from failed writes included) is not counted: false.
bool countBrowsing(BrowserCounters& counters, const CountBrowsing& report, double now, std::size_t alsoUnwritten = 0);

}  // namespace stillmoor::relay
