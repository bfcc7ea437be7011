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

std::string listBlocksCommand(const CommandCall& call) {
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

std::string statusCommand(const CommandCall& call) {
    if (auto refused = refusal(call.snapshot, "overview"); !refused.empty()) return refused;
    if (!call.has(2)) return std::string(kHelpHintReply);
    auto key = resolveBlockKey(call.snapshot, call[2]);
    if (!key) return std::string(kInvalidBlockNameReply);
    return shared::isExactlyTrue(call.snapshot.blocks.at(*key).enabled) ? "Enabled\n" : "Disabled\n";
}

std::string openBlockerCommand(const CommandCall& call) {
    showMainWindow(call.state);
    // No browser could be asked to show the window: the user who asked gets its address.
    const auto address = manualWindowAddress(call.state);
    return address.empty() ? std::string() : address + "\n";
}

template <const std::string_view& word, std::string (*handler)(const CommandCall&)>
std::string protectedCommand(const CommandCall& call) {
    if (auto refused = refusal(call.snapshot, word); !refused.empty()) return refused;
    return handler(call);
}

std::string helpCommand(const CommandCall&) { return helpText(); }

// One option: what carries it out, and whether it only reads the snapshot. Those are answered off
// the main queue, without the block mutex, as soon as they come.
struct Option {
    std::string_view name;
    std::string (*handler)(const CommandCall&);
    bool onlyReads;
};

constexpr Option kOptions[] = {
    {"-open-blocker", openBlockerCommand, false},
    {"-list-blocks", listBlocksCommand, true},
    {"-status", statusCommand, true},
    {"-add-block", protectedCommand<shared::kEditingArea, addBlockCommand>, false},
    {"-add-device-block", protectedCommand<shared::kEditingArea, addDeviceBlockCommand>, false},
    {"-stop-random-text-break",
     [](const CommandCall& call) {
         return breakCommand(call, [](const engine::OperationContext& c, const std::string& n) {
             return engine::stopRandomTextBreak(c, n);
         });
     },
     false},
    {"-start-random-text-unblock",
     [](const CommandCall& call) { return breakCommand(call, engine::startRandomTextUnblock); }, false},
    {"-stop-delay-break",
     [](const CommandCall& call) {
         return breakCommand(call, [](const engine::OperationContext& c, const std::string& n) {
             return engine::stopDelayBreak(c, n);
         });
     },
     false},
    {"-start-delay-break", [](const CommandCall& call) { return breakCommand(call, engine::startDelayBreak); }, false},
    {"-stop", protectedCommand<shared::kEditingArea, stopCommand>, false},
    {"-pause", pauseCommand, false},
    {"-start", protectedCommand<shared::kStartingArea, startCommand>, false},
    {"-toggle", toggleCommand, false},
    {"-add", protectedCommand<shared::kEditingArea, addCommand>, false},
    {"-help", helpCommand, true},
};

// The option the arguments name; null for none, or one the agent does not know.
const Option* optionOf(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return nullptr;
    for (const auto& option : kOptions) {
        if (option.name == arguments[1]) return &option;
    }
    return nullptr;
}

std::string answer(ShellState& state, const Option* option, const std::vector<std::string>& arguments) {
    auto snapshot = state.agent.currentSettings.copy();
    if (!snapshot) return std::string(kSettingsNotLoadedReply);
    if (!option) return std::string(kHelpHintReply);
    return option->handler(CommandCall{state, arguments, *snapshot, state.agent.platform.clock.now()});
}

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

storage::SaveResult storeAndRefresh(ShellState& state) {
    return engine::saveRunAndRefresh(engine::operationContext(state.agent));
}

std::string changeMadeReply(const storage::SaveResult& saved) {
    return saved.ok() ? std::string() : std::string(kNotStoredReply);
}

std::string guardRefusalReply(const std::string& reason) { return "Error: " + reason + "\n"; }

bool commandOnlyReads(const std::vector<std::string>& arguments) {
    const Option* option = optionOf(arguments);
    return !option || option->onlyReads;
}

std::string runCommand(ShellState& state, const std::vector<std::string>& arguments) {
    const Option* option = optionOf(arguments);
    if (!option || option->onlyReads) return answer(state, option, arguments);
    platform::MutexLock lock(state.agent.blockMutex);
    return answer(state, option, arguments);
}

}  // namespace stillmoor::shell
