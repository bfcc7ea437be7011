#pragma once

#include <cstddef>
#include <string_view>

#include "platform/date.h"
#include "relay/extension_commands.h"
#include "shared/database.h"
#include "shared/kept_minutes.h"

namespace stillmoor::relay {

// Counts a write could not store, by the minute stamp of that write.
using KeptBrowserMinutes = shared::KeptMinutes<BrowserCounters>;

// Adds `later` to `counters`: seconds add up, visit times go after those already there.
void append(BrowserCounters& counters, BrowserCounters later);

// What the minutes kept take, as BrowserCounters::bytes reckons it.
std::size_t keptBytes(const KeptBrowserMinutes& kept);

// Writes the counted browsing into "data-browser.db": each blocked visit as a row of its own, the
// seconds of each domain added to its row of the current minute (made with zero seconds first, so
// several writers for one minute add up), and the minutes kept from earlier writes each under its
// own stamp. All of it is written in one transaction and then leaves the counters and `kept`; when
// any of it cannot be written, or `browser` is absent, none is: the counters join `kept` under
// the current minute, for a later write. Nothing runs when both are empty.
void flushBrowserStats(BrowserCounters& counters, KeptBrowserMinutes& kept, shared::Database* browser,
                       std::string_view user, Date now);

}  // namespace stillmoor::relay
