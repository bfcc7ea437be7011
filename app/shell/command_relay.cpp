#include "app/shell/command_relay.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell/command_processor.h"
#include "app/shell/shell_state.h"
#include "shared/control_characters.h"
#include "shared/text_helpers.h"

namespace stillmoor::shell {
namespace {

using Value = platform::UserDefaults::Value;

constexpr std::string_view kId = "id";
constexpr std::string_view kArguments = "arguments";
constexpr std::string_view kReply = "reply";
constexpr std::string_view kWritten = "written";

// The longest a reply waits for the rest of its batch.
constexpr double kReplyBatchSeconds = 1.0;

std::optional<std::vector<std::string>> stringsOf(const Value& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

// One entry of the queue as a request; absent for an entry that is none.
std::optional<CommandRequest> requestOf(const Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto id = entry.find(kId);
    auto arguments = entry.find(kArguments);
    if (id == entry.end() || !id->is_string() || arguments == entry.end()) return std::nullopt;
    auto strings = stringsOf(*arguments);
    if (!strings) return std::nullopt;
    return CommandRequest{id->get<std::string>(), std::move(*strings)};
}

// The reply addressed to `id` in the stored replies; absent while there is none.
std::optional<std::string> replyFor(const std::optional<Value>& replies, const std::string& id) {
    if (!replies || !replies->is_object()) return std::nullopt;
    auto entry = replies->find(id);
    if (entry == replies->end() || !entry->is_object()) return std::nullopt;
    auto reply = entry->find(kReply);
    if (reply == entry->end() || !reply->is_string()) return std::nullopt;
    return reply->get<std::string>();
}

// The client takes its reply: the entry goes, and the key with the last one.
void removeReply(platform::UserDefaults& defaults, const std::string& id) {
    // Ignored: a reply that stays is dropped by the agent's next reply once it is old.
    (void)defaults.update(kCommandReturnArgsKey, [&](const std::optional<Value>& replies) -> std::optional<Value> {
        if (!replies || !replies->is_object()) return replies;
        Value remaining = *replies;
        remaining.erase(id);
        if (remaining.empty()) return std::nullopt;
        return remaining;
    });
}

platform::Done queueRequest(platform::UserDefaults& defaults, const std::string& id,
                            const std::vector<std::string>& arguments) {
    return defaults.update(kCommandArgsKey, [&](const std::optional<Value>& queue) -> std::optional<Value> {
        // A value that is no queue is nothing this program wrote; it gives way to one.
        Value requests = queue && queue->is_array() ? *queue : Value::array();
        requests.push_back(Value{{kId, id}, {kArguments, arguments}});
        return requests;
    });
}

// Whether a run of the queue is already waiting on the main queue.
struct QueueRunner {
    std::atomic<bool> runQueued{false};
};

void writeReplies(ShellState& state, const std::vector<std::pair<std::string, std::string>>& replies) {
    const double now = state.agent.platform.clock.now().secondsSince1970();
    const auto written = state.agent.platform.standardDefaults.update(
        kCommandReturnArgsKey, [&](const std::optional<Value>& stored) -> std::optional<Value> {
            Value all = Value::object();
            if (stored && stored->is_object()) {
                for (const auto& [id, entry] : stored->items()) {
                    auto at = entry.is_object() ? entry.find(kWritten) : entry.end();
                    // A reply its client never took, as it had given up waiting, goes in time.
                    if (at != entry.end() && at->is_number() && now - at->get<double>() < kUntakenReplySeconds) {
                        all[id] = entry;
                    }
                }
            }
            for (const auto& [id, reply] : replies) all[id] = Value{{kReply, reply}, {kWritten, now}};
            return all;
        });
    // The clients waiting for them say that no answer came: nothing passes for done.
    if (!written) {
        state.agent.platform.console << "Error writing the replies to the command line (" << written.reason()
                                     << "): the commands ran, and are not run again." << std::endl;
    }
}

// Takes every request off the queue in one write, before any of them runs: a request runs at most
// once, whatever becomes of its reply and even if the agent ends before it is written. When the
// queue cannot be written none is taken, and none runs now; they wait for a later try. Entries that
// are no requests stay where they are.
std::vector<CommandRequest> takeRequests(ShellState& state) {
    std::vector<CommandRequest> taken;
    const auto written = state.agent.platform.standardDefaults.update(
        kCommandArgsKey, [&](const std::optional<Value>& queue) -> std::optional<Value> {
            taken.clear();
            if (!queue || !queue->is_array()) return queue;
            Value remaining = Value::array();
            for (const auto& entry : *queue) {
                if (auto request = requestOf(entry)) {
                    taken.push_back(std::move(*request));
                } else {
                    remaining.push_back(entry);
                }
            }
            if (remaining.empty()) return std::nullopt;
            return remaining;
        });
    if (written) return taken;
    if (!taken.empty()) {
        state.agent.platform.console << "Error taking the commands off their queue: the user defaults could not be "
                                        "written ("
                                     << written.reason() << "), so they did not run." << std::endl;
    }
    return {};
}

// Runs every request of the queue, in order, and again while more come. Replies are written as a
// batch, at least once a second, so that waiting clients see progress.
void runQueue(ShellState& state) {
    for (;;) {
        const auto requests = takeRequests(state);
        if (requests.empty()) return;
        std::vector<std::pair<std::string, std::string>> replies;
        Date lastWritten = state.agent.platform.clock.now();
        for (const auto& request : requests) {
            replies.emplace_back(request.id, runCommand(state, request.arguments));
            if (state.agent.platform.clock.now().secondsSince(lastWritten) >= kReplyBatchSeconds) {
                writeReplies(state, replies);
                replies.clear();
                lastWritten = state.agent.platform.clock.now();
            }
        }
        if (!replies.empty()) writeReplies(state, replies);
    }
}

}  // namespace

std::vector<CommandRequest> commandRequestsOf(const std::optional<Value>& queue) {
    std::vector<CommandRequest> requests;
    if (!queue || !queue->is_array()) return requests;
    for (const auto& entry : *queue) {
        if (auto request = requestOf(entry)) requests.push_back(std::move(*request));
    }
    return requests;
}

std::string notHandedOverLine(HandOverStep step, std::string_view reason) {
    std::string line = "Error: The command could not be handed to the agent: the user defaults could not be ";
    line += step == HandOverStep::open ? "opened" : "written";
    if (!reason.empty()) line += " (" + shared::withControlCharactersEscaped(reason) + ")";
    return line + ".";
}

std::string newRequestId() {
    std::random_device source;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
        id += part;
    }
    return id;
}

void runClientExchange(const ClientContext& context, const std::vector<std::string>& arguments) {
    auto& out = context.out;
    // The store carries text only: bytes that are no UTF-8 would arrive as other characters, so a
    // password, say, would unlock with a different one.
    if (!std::all_of(arguments.begin() + std::min<std::size_t>(1, arguments.size()), arguments.end(),
                     [](const std::string& argument) { return shared::isValidUtf8(argument); })) {
        out << kNotTextLine << '\n' << std::flush;
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto progress = std::make_shared<std::atomic<bool>>(false);
    auto& defaults = context.standardDefaults;
    auto& dispatch = context.dispatch;
    const std::string id = context.requestId;
    // In place before the request is queued, so that a fast reply is not missed; only the reply
    // addressed to this request is taken.
    auto observation =
        defaults.observe(kCommandReturnArgsKey, [&defaults, &out, &dispatch, done, progress, id](const auto& value) {
            progress->store(true);
            auto reply = replyFor(value, id);
            if (!reply || done->exchange(true)) return;
            out << *reply << '\n' << std::flush;
            removeReply(defaults, id);
            dispatch.stopMainLoop();
        });
    if (auto queued = queueRequest(defaults, id, arguments); !queued) {
        observation.reset();
        out << notHandedOverLine(HandOverStep::write, queued.reason()) << '\n' << std::flush;
        return;
    }

    // An agent that answers other clients is working through the queue, where this request waits
    // its turn: only five seconds without any reply mean it is not responding.
    auto deadline = context.clock.now().plusSeconds(kClientWaitSeconds);
    while (!*done && context.clock.now() < deadline) {
        dispatch.runMainLoopFor(kClientSliceSeconds);
        if (progress->exchange(false)) deadline = context.clock.now().plusSeconds(kClientWaitSeconds);
    }
    // Once the observation is gone no reply can be printed any more, so the two lines never mix.
    observation.reset();
    if (*done) return;
    // A reply that came as the wait ended still counts.
    if (auto reply = replyFor(defaults.value(kCommandReturnArgsKey), id)) {
        out << *reply << '\n' << std::flush;
        removeReply(defaults, id);
        return;
    }
    // The agent takes a request off the queue before it runs it: one that is gone may have run.
    const auto waiting = commandRequestsOf(defaults.value(kCommandArgsKey));
    const bool taken = std::ranges::none_of(waiting, [&](const CommandRequest& request) { return request.id == id; });
    out << (taken ? kTakenWithoutReplyLine : kNotRespondingLine) << '\n' << std::flush;
}

std::unique_ptr<platform::UserDefaults::Observation> observeCommands(ShellState& state) {
    // Requests are reported on the store's thread and wait for the main queue, where they run one at
    // a time between the other work of the agent.
    auto runner = std::make_shared<QueueRunner>();
    auto reported = [&state, runner](const std::optional<Value>& queue) {
        if (commandRequestsOf(queue).empty()) return;
        // One run serves every request that came before it starts.
        if (runner->runQueued.exchange(true)) return;
        state.agent.runOnMainQueue([&state, runner] {
            runner->runQueued = false;
            runQueue(state);
        });
    };
    return state.agent.platform.standardDefaults.observe(kCommandArgsKey, std::move(reported));
}

void runWaitingCommands(ShellState& state) { runQueue(state); }

}  // namespace stillmoor::shell
