#include "app/engine/lock_leeway.h"

#include <functional>
#include <limits>

#include "app/engine/lock_guard.h"
#include "shared/block_text.h"
#include "shared/block_text_lock.h"
#include "shared/lock_holds.h"
#include "shared/random_text_length.h"
#include "shared/text_switches.h"

namespace stillmoor::engine {
namespace {

// Each kind the page offers, with the text it first gives a lock of that kind.
struct OfferedKind {
    std::string_view word;
    shared::LockKind kind;
    std::string_view fresh;
};
constexpr OfferedKind kOffered[] = {
    {"none", shared::LockKind::none, "none"},
    {"window", shared::LockKind::window, "window"},
    {"schedule", shared::LockKind::schedule, "schedule"},
    {"delay", shared::LockKind::delay, "delay,5,m,true,none,0,0,0,0,0,0"},
    {"password", shared::LockKind::password, "password"},
    {"spassword", shared::LockKind::settingsPassword, "spassword"},
    {"randomText", shared::LockKind::randomText, "randomText"},
    {"restart", shared::LockKind::restart, "restart"},
};

constexpr std::string_view kRandomTextLock = "randomText";

// The record with field `index` replaced.
std::string withField(std::string_view text, std::size_t index, std::string_view value) {
    auto fields = shared::splitBlockText(text);
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) joined += ',';
        joined += i == index ? value : fields[i];
    }
    return joined;
}

// One more, where a stored number leaves room for one: any text may stand in the stored document.
std::int64_t oneMore(std::int64_t value) {
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

// The lock's own setting made to hold longer: a lead time or a delay one longer; absent for a
// kind without one.
std::optional<std::string> longerSetting(std::string_view lock) {
    switch (shared::lockKind(lock)) {
        case shared::LockKind::schedule:
            return "schedule," + shared::plainDecimal(oneMore(shared::scheduleLockLeadMinutes(lock)));
        case shared::LockKind::delay: {
            const auto fields = shared::splitBlockText(lock);
            if (fields.size() < 5) return std::nullopt;
            return withField(lock, 1, shared::plainDecimal(oneMore(shared::blockIntegerOrZero(fields[1]))));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

LockLeeway lockLeeway(const shared::Settings& document, const std::string& name, Date now) {
    LockLeeway leeway;
    auto found = document.blocks.find(name);
    if (found == document.blocks.end()) return leeway;
    const shared::Block& block = found->second;
    const bool held = shared::lockHolds(name, block, now);
    // No probe changes another block or a list: what the lock may become depends on neither.
    const shared::Settings alone = blockAlone(document, name);
    // Why the guard refuses the change `edit` makes to the block; empty where it takes it.
    auto refusal = [&](const std::function<void(shared::Block&)>& edit) -> std::string {
        if (!held) return {};
        shared::Settings changed = alone;
        edit(changed.blocks.at(name));
        return lockGuard(alone, changed, now, ChangeAuthority::page).refusal;
    };

    const auto own = shared::lockKind(block.lock);
    std::string firstRefusal;
    for (const auto& offered : kOffered) {
        if (offered.kind == own) {
            leeway.kinds.push_back(offered.word);
            continue;
        }
        auto refused = refusal([&](shared::Block& b) {
            b.lock = offered.fresh;
            // The page sets a password lock together with its password.
            if (offered.kind == shared::LockKind::password && b.password.empty()) b.password = "?";
        });
        if (refused.empty()) {
            leeway.kinds.push_back(offered.word);
        } else if (firstRefusal.empty()) {
            firstRefusal = std::move(refused);
        }
    }
    // Held as it is when no other kind is taken and its own setting can't grow either.
    if (leeway.kinds.size() == 1) {
        auto longer = longerSetting(block.lock);
        leeway.lock = longer ? refusal([&](shared::Block& b) { b.lock = *longer; }) : firstRefusal;
    }
    leeway.window =
        refusal([](shared::Block& b) { b.window = b.window == "lock@0,0@0,1" ? "lock@0,0@0,2" : "lock@0,0@0,1"; });
    leeway.password = refusal([](shared::Block& b) { b.password += '.'; });
    // Lengths as the guard compares them: one more than the length read, and one less.
    const auto length = shared::readRandomTextLength(block.randomTextLength);
    leeway.randomTextLength = refusal([&](shared::Block& b) { b.randomTextLength = shared::plainDecimal(length + 1); });
    // A length counts where a random text is typed: under the lock as it is, or under the random-text
    // lock that the page's form or a start puts in its place, where that lock is taken at all.
    auto shorterRefused = [&](std::string_view lock) {
        auto atLength = [&](std::int64_t typed) {
            return refusal([&](shared::Block& b) {
                b.lock = std::string(lock);
                b.randomTextLength = shared::plainDecimal(typed);
            });
        };
        return atLength(length).empty() && !atLength(length - 1).empty();
    };
    if (length > shared::kShortestRandomText && (shorterRefused(block.lock) || shorterRefused(kRandomTextLock)))
        leeway.shortestRandomText = length;
    leeway.ends = refusal([](shared::Block& b) {
        b.lockUnblock = "false";
        b.restartUnblock = "false";
    });
    return leeway;
}

}  // namespace stillmoor::engine
