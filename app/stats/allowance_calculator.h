#pragma once

#include <map>
#include <string>

#include "shared/usage_context.h"

namespace stillmoor::stats {

// Block name -> what is left of its budget now, in decimal: seconds for the allowance and
// bare-minutes forms, sessions for the sessions form, the reward balance in seconds (a multiple of
// 60, negative when the rewards are used up) for the reward form.
using Allowances = std::map<std::string, std::string>;

// The figures for every switched-on block that applies to `context.loginName` and has a budget in
// effect now (for a scheduled block: in the schedule entry open now). `context.settings` is the
// run's one copy of the document; empty when it is null. A block whose texts give no computable
// figure (unreadable start, a "schedule" period without a window, a zero work period, a weekday
// outside 0 to 6, numbers beyond the 64-bit range) gets no key. One `now` serves every block.
Allowances calculateAllowances(const shared::UsageContext& context);

}  // namespace stillmoor::stats
