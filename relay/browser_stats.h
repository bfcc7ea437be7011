#pragma once

#include <string_view>

#include "platform/date.h"
#include "relay/extension_commands.h"
#include "shared/database.h"

namespace stillmoor::relay {

// Writes the counted browsing into "data-browser.db": each blocked visit as a row of its own, the
// seconds of each domain added to its row of the current minute (made with zero seconds first, so
// several writers for one minute add up). All of it is written in one transaction and then leaves
// the counters; when any of it cannot be written, none is, and all of it stays for the next write.
// Nothing runs when the counters are empty.
void flushBrowserStats(BrowserCounters& counters, shared::Database& browser, std::string_view user, Date now);

}  // namespace stillmoor::relay
