/*
 * Runs the agent's three repeating timers, each built on a serial queue of its own from the
 * platform dispatcher, together with the tick bodies they call. start and suspend switch each
 * timer's running flag under runningMutex_. stop drops every timer source and then drains the
 * check queue with an empty sync. The one-second tick finishes start-up, writes statistics when
 * the minute changes, runs the block engine and hands the statistics-file check to checkQueue_,
 * where checkQueued_ lets at most one check wait. The other two ticks call their AgentSteps in a
 * fixed order.
 */
#include "app/shell/agent_timers.h"

#include <algorithm>
#include <string>

#include "app/shell/shell_state.h"
#include "app/shell/start_up.h"
#include "platform/local_calendar.h"

namespace stillmoor::shell {
AgentTimers::AgentTimers(ShellState& state, const AgentSteps& steps)
    : state_(state),
      steps_(steps),
      checkQueue_(state.agent.platform.dispatch.makeSerialQueue(std::string(kCheckQueueLabel))) {
    auto& dispatch = state.agent.platform.dispatch;
    // Each timer fires on its own serial queue, so its ticks never overlap one another, though
    // ticks of different timers can run at once.
    auto make = [&dispatch](Timer& timer, std::string_view label, double interval, std::function<void()> tick) {
        timer.queue = dispatch.makeSerialQueue(std::string(label));
        timer.source = dispatch.makeTimer(timer.queue, interval, std::move(tick));
    };
    // The tick lambdas capture this, so the sources must be gone before the object is; the
    // destructor's stop resets them first.
    make(timer1_, kTimer1QueueLabel, 1.0, [this] { timer1Elapsed(); });
    make(timer5_, kTimer5QueueLabel, 5.0, [this] { timer5Elapsed(); });
    make(timerSettings_, kTimerSettingsQueueLabel, 0.5, [this] { timerSettingsElapsed(); });
}

AgentTimers::~AgentTimers() { stop(); }

void AgentTimers::start() {
    platform::MutexLock lock(runningMutex_);
    for (Timer* timer : {&timer1_, &timer5_, &timerSettings_}) {
        // A running timer is not resumed a second time, and a timer whose source stop has reset is
        // never resumed.
        if (timer->running || !timer->source) continue;
        timer->source->resume();
        timer->running = true;
    }
}

void AgentTimers::suspend() {
    platform::MutexLock lock(runningMutex_);
    for (Timer* timer : {&timer1_, &timer5_, &timerSettings_}) {
        if (!timer->running) continue;
        timer->source->suspend();
        timer->running = false;
    }
}

void AgentTimers::stop() {
    {
        platform::MutexLock lock(runningMutex_);
        for (Timer* timer : {&timer1_, &timer5_, &timerSettings_}) {
            timer->source.reset();
            timer->running = false;
        }
    }
    // No tick queues another now.
    checkQueue_->sync([] {});
}

void AgentTimers::timer1Elapsed() {
    // First, so that the rest of the tick works with the settings once they could be loaded.
    resumeStartUp(state_, steps_);
    auto& clock = state_.agent.platform.clock;
    auto now = platform::local_calendar::components(clock.now());
    int minute = now.minute;
    int second = now.second;

    // The first tick only records the minute, so statistics are first written at the next change
    // of minute, not at launch.
    if (!lastStatsMinute_) lastStatsMinute_ = minute;
    if (minute != *lastStatsMinute_) {
        steps_.writeStatsToDatabase(state_);
        lastStatsMinute_ = minute;
    }

    if (!lastEngineMinute_) lastEngineMinute_ = minute;
    bool minuteChanged = minute != *lastEngineMinute_;
    auto outputs = state_.agent.outputs.current();
    const auto& triggers = outputs->engineTriggerSeconds;
    bool secondListed = std::find(triggers.begin(), triggers.end(), second) != triggers.end();
    // When the minute goes from 14 to 15, the ticks at seconds 0, 1 and 2 run the engine only if
    // listed, and the tick at second 3 runs it and records 15. A listed second runs it regardless
    // and also records the minute, so a new minute is handled once.
    if ((minuteChanged && second > kEngineMinuteSecond) || secondListed) {
        steps_.runBlockEngine(state_, engine::tickReason(minuteChanged, secondListed));
        lastEngineMinute_ = minute;
    }

    steps_.publishSharedDefaults(state_);
    steps_.unregisterLoginItem(state_);
    // Last, so that what this tick wrote reaches the files too.
    steps_.tendDatabases(state_);
    // exchange returns the previous flag, so true means a check is still waiting and none is
    // added; the flag is cleared before the check runs, so a tick during a running check can queue
    // the next one.
    if (!checkQueued_.exchange(true)) {
        checkQueue_->async([this] {
            checkQueued_ = false;
            steps_.checkStatisticsFiles(state_);
        });
    }
}

// All six steps run in this order on every five-second tick.
void AgentTimers::timer5Elapsed() {
    steps_.sampleIdleTime(state_);
    steps_.enforceAppBlocks(state_);
    steps_.performDeviceBlockAction(state_);
    steps_.enforceBrowserExtensions(state_);
    steps_.checkSafariExtensionState(state_);
    steps_.trackFrontmostAppUsage(state_);
}

void AgentTimers::timerSettingsElapsed() { steps_.blockSettingsChanges(state_); }

}  // namespace stillmoor::shell
