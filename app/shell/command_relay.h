#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/user_defaults.h"

namespace stillmoor::shell {

class ShellState;

// Keys of the standard defaults that carry commands to the agent and their replies back. Every
// request has an identity of its own, so clients started at the same moment never take each
// other's reply and no command overwrites another:
// - "commandArgs": the requests waiting for the agent, in the order they came, each
//   {"id": <request id>, "arguments": <the client's argument list, program path first>};
// - "commandReturnArgs": the replies not yet taken, by request id, each
//   {"reply": <the reply text>, "written": <seconds since 1970>}; and, for a request taken and not
//   answered yet, its progress mark: {"written": <seconds since 1970>}, without "reply".
inline constexpr std::string_view kCommandArgsKey = "commandArgs";
inline constexpr std::string_view kCommandReturnArgsKey = "commandReturnArgs";

inline constexpr double kClientWaitSeconds = 5.0;
inline constexpr double kClientSliceSeconds = 0.1;
inline constexpr std::string_view kNotRespondingLine = "Stillmoor Blocker isn't responding...";
// The agent took the request but no reply came (it could not be written, or the agent ended).
inline constexpr std::string_view kTakenWithoutReplyLine =
    "Error: Stillmoor Blocker took the command but its answer did not come back; it may have been carried out.";
// The step of handing a request over that failed: opening the standard defaults, or writing the
// request into them.
enum class HandOverStep { open, write };
// The request could not be queued, at `step`, for `reason` where it is known.
std::string notHandedOverLine(HandOverStep step, std::string_view reason);
inline constexpr std::string_view kNotTextLine =
    "Error: An argument is not valid UTF-8 text, so the command was not handed to the agent.";

// A reply that no client took within this many seconds is dropped by the agent's next reply.
inline constexpr double kUntakenReplySeconds = 60.0;

// While a taken command is not answered, the agent writes its progress mark again this often, for
// at most so long after taking it; a client waits on while its mark is younger than its own wait.
inline constexpr double kProgressMarkSeconds = 2.0;
inline constexpr double kProgressMarkLimitSeconds = 60.0;

// The most changes carried out in one store (runChanges).
inline constexpr std::size_t kLargestCommandGroup = 100;

inline constexpr std::string_view kCommandQueueLabel = "com.stillmoorhq.blocker-command-queue";
inline constexpr std::string_view kCommandMarkQueueLabel = "com.stillmoorhq.blocker-command-mark-queue";

// One request of the queue under "commandArgs".
struct CommandRequest {
    std::string id;
    std::vector<std::string> arguments;
};

// The well-formed requests of a stored queue, in order; other entries are left out.
std::vector<CommandRequest> commandRequestsOf(const std::optional<platform::UserDefaults::Value>& queue);

// A fresh request identity: 128 random bits in hexadecimal.
std::string newRequestId();

struct ClientContext {
    platform::UserDefaults& standardDefaults;
    platform::Dispatch& dispatch;
    const platform::Clock& clock;
    std::ostream& out;
    std::string requestId;
};

// The client's side: queues the whole argument list (program path first) for the agent, waits for
// the reply addressed to it and prints it. Once five seconds have passed without any reply or
// progress mark of the agent (to this client or to another), and without a fresh mark of its own
// request, it prints the not-responding line while its request is still queued (it stays there
// for the agent's next start), and otherwise says that the agent took it but no answer came.
// Arguments that are not UTF-8 text are refused rather than altered on the way, and a request that
// cannot be written says so.
void runClientExchange(const ClientContext& context, const std::vector<std::string>& arguments);

// The agent's side: runs every request a client queues, as long as it lives. Requests are taken off
// the queue in one write, before any runs, so none ever runs twice, even when its reply cannot be
// written or the agent restarts; while the queue cannot be written nothing runs. They are carried
// out in the order they came: on the command queue, those that only read (commandOnlyReads), from
// the settings in force; on the main queue the others, each once everything taken before it is
// answered. There the first change takes with it the changes taken behind it by then, up to the
// first that does not join them (commandJoinsGroup; one that does not runs alone) and
// kLargestCommandGroup at most, and they share one store (runChanges); changes taken meanwhile
// form the next group. Each reply is written as soon as its command returns, those of a group in
// one write, and a command taken and not answered has its progress mark written every
// kProgressMarkSeconds meanwhile, for at most kProgressMarkLimitSeconds. Its end waits for the command queue; requests
// taken but never begun (left on the main queue as it ends) go back to the head of the queue for the next start.
class CommandRelay {
public:
    explicit CommandRelay(ShellState& state);
    ~CommandRelay();
    CommandRelay(const CommandRelay&) = delete;
    CommandRelay& operator=(const CommandRelay&) = delete;

    // Runs, as if a client had just queued a request, the requests waiting in the queue (those a
    // client left while no agent ran). Start-up calls it once the settings window is made, so that a
    // waiting "-open-blocker" finds it.
    void runWaiting();

private:
    class Core;
    std::shared_ptr<Core> core_;
    std::unique_ptr<platform::UserDefaults::Observation> observation_;
};

}  // namespace stillmoor::shell
