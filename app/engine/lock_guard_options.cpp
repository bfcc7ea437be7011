// The options and the pause while any block is locked.
#include "app/engine/lock_guard_rules.h"

#include <variant>

#include "shared/block_text_stamps.h"
#include "shared/extension_grace_period.h"
#include "shared/text_switches.h"

namespace stillmoor::engine::guard_rules {
namespace {

// Shared opening of every refusal in this file. Each rule appends the rest of the sentence.
constexpr std::string_view kAnyLocked = "A block is locked, so ";

// What one option's change does while a block is locked; nothing when it may be made.
Verdict optionVerdict(const shared::SubSettingsOption& option, const shared::SubSettings& before,
                      const shared::SubSettings& after) {
    // Reads the option's member through the member pointer held in the variant and wraps it as an
    // optional string, so both sides compare alike.
    auto value = [&](const shared::SubSettings& settings) {
        return std::visit([&](auto member) { return std::optional<std::string>(settings.*member); }, option.member);
    };
    const auto a = value(before);
    const auto b = value(after);
    // An unchanged value is allowed whatever the option's rule, including a fixed one.
    if (a == b) return std::nullopt;
    const std::string refused(kAnyLocked);
    using Rule = shared::OptionStrictness;
    switch (option.strictness) {
        case Rule::free:
            return std::nullopt;
        case Rule::onIsStricter:
            // Only leaving exactly true is refused. Turning the option on, or moving between two
            // values that are not exactly true, passes.
            if (shared::isExactlyTrue(a) && !shared::isExactlyTrue(b))
                return refused + "the strict options can't be relaxed.";
            return std::nullopt;
        case Rule::statisticsOn:
            if (shared::isExactlyTrue(a) && !shared::isExactlyTrue(b))
                return refused + "statistics can't be switched off.";
            return std::nullopt;
        case Rule::notFalseIsStricter:
            // While it is anything but "false", the pause a browser asks for is refused.
            if (shared::isNotFalse(a) && !shared::isNotFalse(b)) return refused + "pausing can't be allowed.";
            return std::nullopt;
        case Rule::exitIsStricter:
            // Every mode but "minimize" ends a blocked program.
            if (a != shared::kMinimizeMode && b == shared::kMinimizeMode) {
                return refused + "the strict options can't be relaxed.";
            }
            return std::nullopt;
        case Rule::shorterIsStricter:
            // An absent value is read as the empty string. A grace period that grows is refused;
            // one that shrinks or stays the same passes.
            if (shared::extensionGracePeriod(b.value_or("")) > shared::extensionGracePeriod(a.value_or(""))) {
                return refused + "browsers can't be given longer without the extension.";
            }
            return std::nullopt;
        case Rule::fixed:
            return refused + "the settings password and what it protects can't change.";
        // An option with no classification falls to the refusal below, so any change to it is
        // refused.
        case Rule::unclassified:
            break;
    }
    // This line is also reached by any strictness value the switch does not list.
    return refused + "the strict options can't be relaxed.";
}

}  // namespace

Verdict documentVerdict(const shared::Settings& before, const shared::Settings& after, ChangeAuthority authority) {
    // Only the pause authority may set a new pause. A change back to kNotPaused is allowed under
    // any authority.
    if (authority != ChangeAuthority::pause && after.additional.paused != before.additional.paused &&
        after.additional.paused != shared::kNotPaused) {
        return std::string(kAnyLocked) + "blocking can't be paused.";
    }
    // Options are checked in the table's order, and only the first refusal is reported.
    for (const auto& option : shared::subSettingsOptions()) {
        if (auto refused = optionVerdict(option, before.settings, after.settings)) return refused;
    }
    return std::nullopt;
}

}  // namespace stillmoor::engine::guard_rules
