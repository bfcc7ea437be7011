#include "relay/host_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/standard_descriptors.h"
#include "relay/input_reader.h"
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

}  // namespace

int hostMain(const shared::PrivateModePolicy& policy) {
    platform::openClosedStandardDescriptors();
    const platform::Paths paths = platform::Paths::fromEnvironment();
    StandardOutput output;
    Service service({
        .clock = platform::systemClock(),
        .paths = paths,
        .fileSystem = platform::realFileSystem(),
        .processes = platform::realProcesses(),
        .output = output,
        .errors = std::cerr,
        .exitProcess = endProcess,
    });
    service.openDatabases();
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
    MessagesAhead ahead;
    auto readerQueue = dispatch->makeSerialQueue("com.stillmoorhq.relay-reader-queue");
    readerQueue->async([&] { readMessagesForever(input, main, service, ahead); });

    dispatch->runMainLoop();
    // The relay ends by exiting, not here. Should the loop end all the same, a reader waiting for
    // room goes on and stops; one blocked in a read, which no destructor could end, is left to the
    // exit.
    ahead.close();
    endProcess(0);
}

}  // namespace stillmoor::relay
