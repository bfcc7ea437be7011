#include "app/shell/command_relay.h"

#include <atomic>
#include <thread>

#include "app/shell/shell_state.h"
#include "app/shell/command_processor.h"

namespace stillmoor::shell {
namespace {

void receiveCommand(ShellState& state, const std::vector<std::string>& arguments) {
    processCommand(state, arguments);
    state.platform.standardDefaults.remove(kCommandArgsKey);
}

}  // namespace

std::optional<std::vector<std::string>> commandArgumentsOf(const std::optional<platform::UserDefaults::Value>& value) {
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> arguments;
    for (const auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        arguments.push_back(element.get<std::string>());
    }
    return arguments;
}

void runClientExchange(const ClientContext& context, const std::vector<std::string>& arguments) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto& defaults = context.standardDefaults;
    auto& out = context.out;
    auto& dispatch = context.dispatch;
    // In place before the command is written, so that a fast reply is not missed; new values only,
    // so that a stale reply of an earlier client is not taken for this one's.
    auto observation = defaults.observe(kCommandReturnArgsKey, [&defaults, &out, &dispatch, done](const auto& value) {
        if (!value || !value->is_string() || *done) return;
        out << value->template get<std::string>() << '\n' << std::flush;
        defaults.remove(kCommandReturnArgsKey);
        *done = true;
        dispatch.stopMainLoop();
    });
    defaults.set(kCommandArgsKey, platform::UserDefaults::Value(arguments));

    auto deadline = context.clock.now().plusSeconds(kClientWaitSeconds);
    while (!*done && context.clock.now() < deadline) dispatch.runMainLoopFor(kClientSliceSeconds);
    // Once the observation is gone no reply can be printed any more, so the two lines never mix.
    observation.reset();
    if (!*done) out << kNotRespondingLine << '\n' << std::flush;
}

std::unique_ptr<platform::UserDefaults::Observation> observeCommands(ShellState& state) {
    // The value waiting at registration is reported at once on this thread: it runs here, inside
    // start-up. Later commands arrive on the store's thread and wait for the main queue, where they
    // run one at a time between the other work of the agent.
    auto registeringThread = std::make_shared<std::atomic<std::thread::id>>(std::this_thread::get_id());
    auto observation = state.platform.standardDefaults.observe(
        kCommandArgsKey,
        [&state, registeringThread](const std::optional<platform::UserDefaults::Value>& value) {
            auto arguments = commandArgumentsOf(value);
            if (!arguments) return;
            if (registeringThread->load() == std::this_thread::get_id()) {
                receiveCommand(state, *arguments);
                return;
            }
            state.runOnMainQueue([&state, arguments = std::move(*arguments)] { receiveCommand(state, arguments); });
        },
        platform::UserDefaults::InitialValue::reported);
    registeringThread->store(std::thread::id());
    return observation;
}

}  // namespace stillmoor::shell
