#include "relay/host_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <variant>

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "relay/service.h"
#include "relay/standard_streams.h"

namespace stillmoor::relay {
namespace {

[[noreturn]] void endProcess(int status) {
    // Nothing is left in a buffer (every frame is flushed as it is written), and the reader thread
    // is blocked in a read that no destructor could end.
    std::fflush(stdout);
    std::_Exit(status);
}

// Hands every message to the main queue, and the end of the input as the shutdown.
void readMessagesForever(ByteSource& input, platform::SerialQueue& main, Service& service) {
    for (;;) {
        FrameRead read = readFrame(input);
        if (std::holds_alternative<EndOfInput>(read)) {
            main.async([&service] { service.shutdownHost(); });
            return;
        }
        if (auto* message = std::get_if<IncomingMessage>(&read)) {
            main.async([&service, text = std::move(message->text)] { service.handleMessage(text); });
        }
    }
}

}  // namespace

int hostMain(const shared::PrivateModePolicy& policy) {
    const platform::Paths paths = platform::Paths::fromEnvironment();
    StandardOutput output;
    Service service({
        .clock = platform::systemClock(),
        .paths = paths,
        .fileSystem = platform::realFileSystem(),
        .processes = platform::realProcesses(),
        .output = output,
        .exitProcess = endProcess,
    });
    if (!service.openDatabases()) endProcess(1);
    service.loadServiceSettings();
    {
        auto workspace = platform::makeRealWorkspace(paths, platform::realProcesses());
        if (shared::privateModeDisabledByPolicy(policy, {paths, platform::realFileSystem(), *workspace})) {
            service.setPrivateModeDisabled();
        }
    }
    service.buildBrowserString();
    // The first reply goes out before anything is read from the browser.
    service.sendBrowserString();

    auto dispatch = platform::makeRealDispatch();
    platform::SerialQueue& main = dispatch->mainQueue();
    auto timerQueue = dispatch->makeSerialQueue("com.stillmoorhq.relay-timer-queue");
    std::atomic<bool> tickQueued = false;
    bool firstFiring = true;
    auto timer = dispatch->makeTimer(timerQueue, 1.0, [&] {
        // The timer fires once as it starts; the first tick belongs one second later.
        if (std::exchange(firstFiring, false)) return;
        // A slow tick delays the next ones instead of piling them up.
        if (tickQueued.exchange(true)) return;
        main.async([&] {
            tickQueued = false;
            service.refreshTick();
        });
    });
    timer->resume();

    StandardInput input;
    auto readerQueue = dispatch->makeSerialQueue("com.stillmoorhq.relay-reader-queue");
    readerQueue->async([&] { readMessagesForever(input, main, service); });

    dispatch->runMainLoop();
    return 0;
}

}  // namespace stillmoor::relay
