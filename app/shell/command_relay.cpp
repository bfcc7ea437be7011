#include "app/shell/command_relay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell/command_processor.h"
#include "app/shell/shell_state.h"
#include "platform/mutex.h"
#include "shared/control_characters.h"
#include "shared/text_helpers.h"

namespace stillmoor::shell {
namespace {

using Value = platform::UserDefaults::Value;

constexpr std::string_view kId = "id";
constexpr std::string_view kArguments = "arguments";
constexpr std::string_view kReply = "reply";
constexpr std::string_view kWritten = "written";

// A command taken this short a while ago gets no progress mark yet: most are answered sooner.
constexpr double kUnmarkedSeconds = 1.0;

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

// When the agent last marked `id` as being carried out; absent while there is no such mark.
std::optional<double> markedAt(const std::optional<Value>& replies, const std::string& id) {
    if (!replies || !replies->is_object()) return std::nullopt;
    auto entry = replies->find(id);
    if (entry == replies->end() || !entry->is_object() || entry->contains(kReply)) return std::nullopt;
    auto written = entry->find(kWritten);
    if (written == entry->end() || !written->is_number()) return std::nullopt;
    return written->get<double>();
}

// Until when a client waits for the command `id` that the agent has marked as being carried out:
// while the mark is fresh, that is less than a wait old by the client's clock (either way: a clock
// set back makes an older mark look new, and the agent's next mark carries the new time). Absent
// when there is no fresh mark: the agent stopped marking it, or ended.
std::optional<Date> freshMarkDeadline(const std::optional<Value>& replies, const std::string& id, Date now) {
    const auto marked = markedAt(replies, id);
    if (!marked) return std::nullopt;
    const double age = std::abs(now.secondsSince1970() - *marked);
    if (!(age < kClientWaitSeconds)) return std::nullopt;
    return now.plusSeconds(kClientWaitSeconds - age);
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

// Writes what `add` puts among the entries under "commandReturnArgs" at `now`, dropping first the
// entries no client took in time.
platform::Done writeEntries(ShellState& state, double now, const std::function<void(Value& all)>& add) {
    return state.agent.platform.standardDefaults.update(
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
            add(all);
            if (all.empty() && !stored) return std::nullopt;
            return all;
        });
}

void writeReplies(ShellState& state, const std::vector<std::pair<std::string, std::string>>& replies) {
    const double now = state.agent.platform.clock.now().secondsSince1970();
    const auto written = writeEntries(state, now, [&](Value& all) {
        for (const auto& [id, reply] : replies) all[id] = Value{{kReply, reply}, {kWritten, now}};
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

// Puts requests that were taken but never began back at the head of the queue, in their order, for
// the agent's next start; their clients, still waiting, then say that it is not responding.
void putBack(ShellState& state, const std::vector<CommandRequest>& requests) {
    if (requests.empty()) return;
    const auto written = state.agent.platform.standardDefaults.update(
        kCommandArgsKey, [&](const std::optional<Value>& queue) -> std::optional<Value> {
            Value all = Value::array();
            for (const auto& request : requests)
                all.push_back(Value{{kId, request.id}, {kArguments, request.arguments}});
            if (queue && queue->is_array()) {
                for (const auto& entry : *queue) all.push_back(entry);
            }
            return all;
        });
    if (!written) {
        state.agent.platform.console << "Error putting back the commands taken but not carried out before the end ("
                                     << written.reason() << "): they are not carried out." << std::endl;
    }
}

}  // namespace

// The commands taken and not answered yet, in the order they came, and what carries them out. The
// command queue takes them and answers those that only read; the first change of the line goes to
// the main queue once everything before it is answered, taking with it the changes behind it when
// it runs, and what follows them waits for their answers.
// Work queued on either queue holds the core, so that it outlives the relay until that work has
// seen that the relay ended.
class CommandRelay::Core : public std::enable_shared_from_this<Core> {
public:
    explicit Core(ShellState& state)
        : state_(state),
          queue_(state.agent.platform.dispatch.makeSerialQueue(std::string(kCommandQueueLabel))),
          markQueue_(state.agent.platform.dispatch.makeSerialQueue(std::string(kCommandMarkQueueLabel))),
          marks_(state.agent.platform.dispatch.makeTimer(markQueue_, kProgressMarkSeconds, [this] { markTick(); })) {}

    // From any thread: one take serves every request that came before it starts.
    void queueTake() {
        if (takeQueued_.exchange(true)) return;
        queue_->async([core = shared_from_this()] {
            core->takeQueued_ = false;
            core->take();
        });
    }

    // Once no request is reported any more: waits for the command queue, stops the marks, and puts
    // back what never began.
    void end() {
        queue_->sync([] {});
        std::unique_ptr<platform::TimerSource> marks;
        std::vector<CommandRequest> unstarted;
        {
            platform::MutexLock lock(mutex_);
            ended_ = true;
            marks = std::move(marks_);
            for (const auto& taken : waiting_) {
                if (!taken.started) unstarted.push_back(taken.request);
            }
        }
        // Outside the lock: it waits for a tick under way, which takes the lock.
        marks.reset();
        putBack(state_, unstarted);
    }

private:
    struct Taken {
        CommandRequest request;
        bool onMainQueue;
        Date at;
        int ticks = 0;  // of the marks' timer, since it was taken
        bool started = false;
    };

    // On the command queue.
    void take() {
        auto requests = takeRequests(state_);
        if (requests.empty()) return;
        const Date now = state_.agent.platform.clock.now();
        {
            platform::MutexLock lock(mutex_);
            if (!ended_) {
                for (auto& request : requests) {
                    const bool onMainQueue = !commandOnlyReads(request.arguments);
                    waiting_.push_back(Taken{std::move(request), onMainQueue, now});
                }
                requests.clear();
            }
        }
        putBack(state_, requests);
        advance();
    }

    // On the command queue: answers the commands that only read at the head of the line, then sends
    // the change that follows them, if any, to the main queue.
    void advance() {
        std::vector<std::pair<std::string, std::string>> replies;
        bool change = false;
        for (;;) {
            CommandRequest reading;
            {
                platform::MutexLock lock(mutex_);
                if (ended_ || changeOnMain_ || waiting_.empty()) break;
                Taken& next = waiting_.front();
                if (next.onMainQueue) {
                    changeOnMain_ = change = true;
                    break;
                }
                next.started = true;
                reading = next.request;
            }
            auto reply = runCommand(state_, reading.arguments);
            {
                platform::MutexLock lock(mutex_);
                waiting_.pop_front();
            }
            replies.emplace_back(std::move(reading.id), std::move(reply));
        }
        // Before the change begins, so that what came before it is answered before it is stored.
        if (!replies.empty()) writeReplies(state_, replies);
        if (change) state_.agent.runOnMainQueue([core = shared_from_this()] { core->runChanges(); });
        platform::MutexLock lock(mutex_);
        if (marks_ && !waiting_.empty()) marks_->resume();
    }

    // On the main queue, as every change of the agent: the change at the head of the line, with the
    // changes waiting behind it up to the first that does not join them, kLargestCommandGroup at
    // most, carried out in one store. Their replies are written together once it is known.
    void runChanges() {
        std::vector<std::string> ids;
        std::vector<std::vector<std::string>> group;
        {
            platform::MutexLock lock(mutex_);
            if (ended_) return;
            for (auto& taken : waiting_) {
                const bool joins = taken.onMainQueue && commandJoinsGroup(taken.request.arguments);
                if (!group.empty() && (!joins || group.size() == kLargestCommandGroup)) break;
                taken.started = true;
                ids.push_back(taken.request.id);
                group.push_back(taken.request.arguments);
                if (!joins) break;
            }
        }
        auto replies = shell::runChanges(state_, group);
        std::vector<std::pair<std::string, std::string>> answered;
        for (std::size_t i = 0; i < ids.size(); ++i) answered.emplace_back(std::move(ids[i]), std::move(replies[i]));
        {
            platform::MutexLock lock(mutex_);
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(answered.size()));
            changeOnMain_ = false;
        }
        writeReplies(state_, answered);
        queue_->async([core = shared_from_this()] { core->advance(); });
    }

    // On the marks' queue: a fresh mark for each command taken a while ago and not answered yet, for
    // as long as marks are kept; the timer stops once none is left to mark.
    void markTick() {
        const Date now = state_.agent.platform.clock.now();
        {
            platform::MutexLock lock(mutex_);
            for (auto& taken : waiting_) ++taken.ticks;
        }
        // Read again under the suite's lock: a command answered meanwhile has its reply there, which
        // no mark may replace.
        (void)writeEntries(state_, now.secondsSince1970(), [&](Value& all) {
            platform::MutexLock lock(mutex_);
            for (const auto& taken : waiting_) {
                if (!marked(taken)) continue;
                const double age = now.secondsSince(taken.at);
                if (age >= 0 && age < kUnmarkedSeconds) continue;
                all[taken.request.id] = Value{{kWritten, now.secondsSince1970()}};
            }
        });
        // Ignored when it fails: the client then says that no answer came, and a reply that cannot
        // be written says why on the console.
        platform::MutexLock lock(mutex_);
        if (marks_ && std::ranges::none_of(waiting_, [](const Taken& taken) { return marked(taken); }))
            marks_->suspend();
    }

    static bool marked(const Taken& taken) { return taken.ticks * kProgressMarkSeconds <= kProgressMarkLimitSeconds; }

    ShellState& state_;
    const std::shared_ptr<platform::SerialQueue> queue_;
    const std::shared_ptr<platform::SerialQueue> markQueue_;
    std::atomic<bool> takeQueued_{false};
    platform::Mutex mutex_;
    std::unique_ptr<platform::TimerSource> marks_ GUARDED_BY(mutex_);
    std::deque<Taken> waiting_ GUARDED_BY(mutex_);
    bool changeOnMain_ GUARDED_BY(mutex_) = false;
    bool ended_ GUARDED_BY(mutex_) = false;
};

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

    // An agent that writes replies or progress marks is at work: only five seconds without any
    // mean it is not responding. While the agent marks this request as being carried out, the
    // client waits on, whether or not it heard of the mark's writes.
    auto deadline = context.clock.now().plusSeconds(kClientWaitSeconds);
    while (!*done) {
        if (context.clock.now() >= deadline) {
            const auto marked = freshMarkDeadline(defaults.value(kCommandReturnArgsKey), id, context.clock.now());
            if (!marked) break;
            deadline = *marked;
        }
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

CommandRelay::CommandRelay(ShellState& state) : core_(std::make_shared<Core>(state)) {
    // Reported on the store's thread; the take waits for the command queue.
    observation_ = state.agent.platform.standardDefaults.observe(kCommandArgsKey,
                                                                 [core = core_](const std::optional<Value>& queue) {
                                                                     if (!commandRequestsOf(queue).empty())
                                                                         core->queueTake();
                                                                 });
}

CommandRelay::~CommandRelay() {
    observation_.reset();
    core_->end();
}

void CommandRelay::runWaiting() { core_->queueTake(); }

}  // namespace stillmoor::shell
