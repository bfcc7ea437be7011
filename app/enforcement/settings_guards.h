#pragma once

#include "app/enforcement/guard_context.h"

namespace stillmoor::enforcement {

// While a block is enabled and System Settings is in front, ends it (terminate, then at once
// force) for each guarded pane whose strictness setting is "true" and whose process runs, and
// says why in a notification. Called every half second.
void blockSettingsChanges(const GuardContext& context);

}  // namespace stillmoor::enforcement
