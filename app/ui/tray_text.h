#pragma once

#include <string>

#include "app/stats/allowance_calculator.h"
#include "platform/date.h"
#include "shared/settings.h"

namespace stillmoor::ui {

// The status item's tool tip as the settings page writes it: the product's name, then one line
// per switched-on block, in the page's order, with when its lock ends by itself (or "locked",
// where only an opening ends it; the date of its autostart, where that alone holds it) and what is
// left of its allowance, else "running"; "No block is running." when none is. Empty without a
// document. Times are read and written in the local time zone, on the clock the settings choose,
// as the page does.
std::string trayText(const shared::Settings* settings, const stats::Allowances& allowances, Date now);

}  // namespace stillmoor::ui
