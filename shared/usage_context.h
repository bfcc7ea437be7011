#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "shared/database.h"
#include "shared/settings.h"

namespace stillmoor::shared {

class UsageFigures;
class UsagePatternCache;

// What the usage queries read besides their arguments. The agent fills it from its current settings
// and connections, a relay from its own; both get the same figures from the same rows.
struct UsageContext {
    const platform::Clock& clock;
    // The settings document the block lists come from; null while none is loaded.
    const Settings* settings = nullptr;
    // "data-helper.db" (application usage) and "data-browser.db" (website usage). A null connection
    // contributes nothing: its statements are passed over and the other file still counts (but see
    // `lastFigures`).
    std::shared_ptr<Database> helper;
    std::shared_ptr<Database> browser;
    // Short name of the account running the program: the rows counted unless a block is for "all".
    std::string loginName;
    // The blocks' compiled lists kept between evaluations by the program; null keeps them for one
    // evaluation only.
    UsagePatternCache* patterns = nullptr;
    // The figures kept by the program between evaluations, which answer for a file that cannot be
    // read; null keeps none, so that such a file counts nothing.
    UsageFigures* lastFigures = nullptr;
    // Set when the program is asked to end: an evaluation under way stops soon and counts nothing.
    const std::atomic<bool>* stopRequested = nullptr;
};

}  // namespace stillmoor::shared
