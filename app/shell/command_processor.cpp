#include "app/shell/command_processor.h"

#include <cstdio>

#include "app/engine/break_operations.h"
#include "app/engine/change_steps.h"
#include "app/shell/command_handlers.h"
#include "app/shell/command_relay.h"
#include "app/shell/shell_state.h"
#include "app/shell/version.h"
#include "app/shell/window_actions.h"
#include "platform/mutex.h"
#include "shared/block_text.h"
#include "shared/block_text_names.h"
#include "shared/control_characters.h"
#include "shared/password_areas.h"
#include "shared/text_switches.h"

namespace stillmoor::shell {
namespace {

constexpr std::string_view kHeadingStart = "\033[1;32m";
constexpr std::string_view kHeadingEnd = "\033[0m";

std::string refusal(const shared::Settings& snapshot, std::string_view word) {
    if (!shared::isAreaProtected(snapshot.settings, word)) return {};
    return std::string(word == "overview" ? kStatusProtectedReply : kEditingProtectedReply);
}

CommandOutcome listBlocksCommand(const CommandCall& call) {
    if (auto refused = refusal(call.snapshot, "overview"); !refused.empty()) return refused;
    std::string websiteAndApp;
    std::string device;
    for (const auto& [key, block] : call.snapshot.blocks) {
        // A name may come from the settings page with anything in it; the terminal must show it, not obey it.
        (shared::isDeviceBlockName(key) ? device : websiteAndApp)
            .append(shared::withControlCharactersEscaped(shared::displayBlockName(key)))
            .append("\n");
    }
    std::string reply;
    reply.append(kHeadingStart).append("Website & App Blocks").append(kHeadingEnd).append("\n").append(websiteAndApp);
    reply.append("\n").append(kHeadingStart).append("Device Blocks").append(kHeadingEnd).append("\n").append(device);
    return reply;
}

CommandOutcome statusCommand(const CommandCall& call) {
    if (auto refused = refusal(call.snapshot, "overview"); !refused.empty()) return refused;
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto key = resolveBlockKey(call.snapshot, call[2]);
    if (!key) return std::string(kInvalidBlockNameReply);
    return shared::isExactlyTrue(call.snapshot.blocks.at(*key).enabled) ? "Enabled\n" : "Disabled\n";
}

CommandOutcome openBlockerCommand(const CommandCall& call) {
    showMainWindow(call.state);
    // No browser could be asked to show the window: the user who asked gets its address.
    const auto address = manualWindowAddress(call.state);
    return address.empty() ? std::string() : address + "\n";
}

template <const std::string_view& word, CommandOutcome (*handler)(const CommandCall&)>
CommandOutcome protectedCommand(const CommandCall& call) {
    if (auto refused = refusal(call.snapshot, word); !refused.empty()) return refused;
    return handler(call);
}

CommandOutcome helpCommand(const CommandCall&) { return helpText(); }

// How an option is carried out: answered off the main queue, without the block mutex, as soon as
// it comes (it only reads the snapshot); on the main queue alone; or on the main queue with the
// changes given beside it, in one store.
enum class Runs { reading, alone, changing };

struct Option {
    std::string_view name;
    CommandOutcome (*handler)(const CommandCall&);
    Runs runs;
};

constexpr Option kOptions[] = {
    // It shows the window: nothing of it waits for a store.
    {"-open-blocker", openBlockerCommand, Runs::alone},
    {"-list-blocks", listBlocksCommand, Runs::reading},
    {"-status", statusCommand, Runs::reading},
    {"-add-block", protectedCommand<shared::kEditingArea, addBlockCommand>, Runs::changing},
    {"-add-device-block", protectedCommand<shared::kEditingArea, addDeviceBlockCommand>, Runs::changing},
    {"-stop-random-text-break",
     [](const CommandCall& call) {
         return breakCommand(call, [](const engine::OperationContext& c, const std::string& n) {
             return engine::stopRandomTextBreak(c, n);
         });
     },
     Runs::changing},
    {"-start-random-text-unblock",
     [](const CommandCall& call) { return breakCommand(call, engine::startRandomTextUnblock); }, Runs::changing},
    {"-stop-delay-break",
     [](const CommandCall& call) {
         return breakCommand(call, [](const engine::OperationContext& c, const std::string& n) {
             return engine::stopDelayBreak(c, n);
         });
     },
     Runs::changing},
    {"-start-delay-break", [](const CommandCall& call) { return breakCommand(call, engine::startDelayBreak); },
     Runs::changing},
    {"-stop", protectedCommand<shared::kEditingArea, stopCommand>, Runs::changing},
    {"-pause", pauseCommand, Runs::changing},
    {"-start", protectedCommand<shared::kStartingArea, startCommand>, Runs::changing},
    {"-toggle", toggleCommand, Runs::changing},
    {"-add", protectedCommand<shared::kEditingArea, addCommand>, Runs::changing},
    {"-help", helpCommand, Runs::reading},
};

// The option the arguments name; null for none, or one the agent does not know.
const Option* optionOf(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return nullptr;
    for (const auto& option : kOptions) {
        if (option.name == arguments[1]) return &option;
    }
    return nullptr;
}

// The outcome of one command, its operations run under `operation`, from a snapshot of the
// document as it stands when it begins.
CommandOutcome answer(ShellState& state, const engine::OperationContext& operation,
                      const std::vector<std::string>& arguments) {
    auto snapshot = state.agent.currentSettings.copy();
    if (!snapshot) return std::string(kSettingsNotLoadedReply);
    const Option* option = optionOf(arguments);
    if (!option) return std::string(kHelpHintReply);
    const int changesBefore = operation.deferred ? operation.deferred->changes() : 0;
    return option->handler(
        CommandCall{state, arguments, *snapshot, state.agent.platform.clock.now(), operation, changesBefore});
}

bool onlyReads(const Option* option) { return !option || option->runs == Runs::reading; }

}  // namespace

std::optional<std::string> resolveBlockKey(const shared::Settings& settings, const std::string& name) {
    if (settings.blocks.contains(name)) return name;
    std::string deviceKey = std::string(shared::kDeviceBlockPrefix) + name;
    if (settings.blocks.contains(deviceKey)) return deviceKey;
    return std::nullopt;
}

std::string helpText() {
    struct Entry {
        std::string_view usage;
        std::string_view description;
    };
    static constexpr Entry kEntries[] = {
        {"  -start \"Block Name\"",
         "  Starts the specified block with no lock. Website & App blocks will be\n  blocked at all times. Device "
         "blocks will be enabled if scheduled. To start a\n  device block immediately, use the -lock parameter as "
         "well.\n\n"},
        {"  -start \"Block Name\" -as-is",
         "  Starts the specified block with all previously configured settings, including\n  block type and "
         "lock.\n\n"},
        {"  -start \"Block Name\" -lock X",
         "  Starts and locks the specified block for X number of minutes\n  (X must be >= minutes left). If the "
         "name of a device block is given, X is\n  the duration of the block in minutes.\n\n"},
        {"  -start \"Block Name\" -password X",
         "  Starts and locks the specified block with X as the password. Spaces and\n  quotes can't be used when "
         "setting a password via the command line. Only\n  scheduled device blocks can be locked using a "
         "password.\n\n"},
        {"  -start \"Block Name\" -random-text X",
         "  Starts and locks the specified block with X number of random characters\n  (words). Only scheduled "
         "device blocks can be locked using random text.\n\n"},
        {"  -stop \"Block Name\"",
         "  Stops the specified block if unlocked. Device blocks will be disabled if\n  scheduled.\n\n"},
        {"  -stop \"Block Name\" -password X",
         "  Stops the specified block if locked with X as the block password.\n\n"},
        {"  -toggle \"Block Name\"", "  Starts or stops the specified block as if -start and -stop were used.\n\n"},
        {"  -status \"Block Name\"", "  Displays if the specified block is enabled or disabled.\n\n"},
        {"  -list-blocks", "  Displays a list of all blocks.\n\n"},
        {"  -add-block \"Block Name\"", "  Creates a new website & app block with the specified name.\n\n"},
        {"  -add \"Block Name\" -web \"URL\"",
         "  Adds a URL to the website tab of the specified (non-device) block. The block\n  must already "
         "exist.\n\n"},
        {"  -add \"Block Name\" -exception \"URL\"",
         "  Adds a URL to the exception tab of the specified (non-device) block if\n  unlocked. The block must "
         "already exist.\n\n"},
        {"  -add-device-block \"Block Name\"",
         "  Creates a new device block (lock screen) with the specified name.\n\n"},
        {"  -add-device-block \"Block Name\" -sign-out",
         "  Creates a new device block (sign out) with the specified name.\n\n"},
        {"  -add-device-block \"Block Name\" -shut-down",
         "  Creates a new device block (shut down) with the specified name.\n\n"},
        {"  -start-delay-break \"Block Name\"",
         "  Starts the countdown for delay break (if set) for the specified block.\n\n"},
        {"  -stop-delay-break \"Block Name\"", "  Stops a delay break (if started) for the specified block.\n\n"},
        {"  -stop-random-text-break \"Block Name\"",
         "  Stops a random text break (if started) for the specified block.\n\n"},
    };
    char version[32];
    std::snprintf(version, sizeof version, "%.1f", kVersionNumber);
    std::string text = "Stillmoor Blocker [Version ";
    text.append(version).append("]\n");
    text.append("Command line interface of the running Stillmoor Blocker agent\n\n");
    text.append("Stillmoor Blocker ...\n\n");
    for (const auto& entry : kEntries) {
        text.append(kHeadingStart).append(entry.usage).append(kHeadingEnd).append("\n").append(entry.description);
    }
    return text;
}

CommandOutcome CommandOutcome::carriedOut(const CommandCall& call) {
    CommandOutcome outcome;
    outcome.madeChange_ = call.madeChange();
    return outcome;
}

std::string CommandOutcome::replyAfter(const storage::SaveResult& stored) const {
    return madeChange_ ? changeMadeReply(stored) : reply_;
}

CommandOutcome runWithin(const CommandCall& call, const std::vector<std::string>& arguments) {
    const Option* option = optionOf(arguments);
    if (!option) return std::string(kHelpHintReply);
    return option->handler(
        CommandCall{call.state, arguments, call.snapshot, call.now, call.operation, call.changesBefore});
}

std::string changeMadeReply(const storage::SaveResult& saved) {
    return saved.ok() ? std::string() : std::string(kNotStoredReply);
}

std::string guardRefusalReply(const std::string& reason) { return "Error: " + reason + "\n"; }

bool commandOnlyReads(const std::vector<std::string>& arguments) { return onlyReads(optionOf(arguments)); }

bool commandJoinsGroup(const std::vector<std::string>& arguments) {
    const Option* option = optionOf(arguments);
    return option && option->runs == Runs::changing;
}

std::vector<std::string> runChanges(ShellState& state, std::span<const std::vector<std::string>> commands) {
    platform::MutexLock lock(state.agent.blockMutex);
    engine::DeferredStore deferred;
    const auto operation = engine::deferredOperationContext(state.agent, deferred);
    std::vector<CommandOutcome> outcomes;
    outcomes.reserve(commands.size());
    for (const auto& arguments : commands) outcomes.push_back(answer(state, operation, arguments));
    const auto stored = engine::storeDeferred(engine::operationContext(state.agent), deferred);
    std::vector<std::string> replies;
    replies.reserve(outcomes.size());
    for (const auto& outcome : outcomes) replies.push_back(outcome.replyAfter(stored));
    return replies;
}

std::string runCommand(ShellState& state, const std::vector<std::string>& arguments) {
    if (commandOnlyReads(arguments)) {
        // Nothing it runs changes the document, or leaves a store.
        engine::DeferredStore none;
        return answer(state, engine::deferredOperationContext(state.agent, none), arguments).replyAfter({});
    }
    return runChanges(state, std::span(&arguments, 1)).front();
}

}  // namespace stillmoor::shell
