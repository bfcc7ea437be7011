#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "app/shell/agent_steps.h"
#include "platform/dispatch.h"
#include "platform/mutex.h"

namespace stillmoor::shell {

class ShellState;

inline constexpr std::string_view kTimer1QueueLabel = "com.stillmoorhq.blocker-timer1-queue";
inline constexpr std::string_view kTimer5QueueLabel = "com.stillmoorhq.blocker-timer5-queue";
inline constexpr std::string_view kTimerSettingsQueueLabel = "com.stillmoorhq.blocker-timerSettings-queue";
inline constexpr std::string_view kCheckQueueLabel = "com.stillmoorhq.blocker-check-queue";

// On a new minute the engine waits for the first tick past this second.
inline constexpr int kEngineMinuteSecond = 2;

// The agent's three repeating ticks, each on a serial queue of its own: every second (the start-up
// steps left undone while no settings are loaded, statistics once a minute, the engine on a new
// minute or at the seconds it asked for, the Safari state),
// every five seconds (idleness and enforcement) and every half second (the System Settings
// guard); each second's tick ends with the storage work, and queues the check of the statistics
// files on a queue of its own, unless one is queued still. Created suspended; destroying them
// waits for a tick that is running.
class AgentTimers {
public:
    AgentTimers(ShellState& state, const AgentSteps& steps);
    ~AgentTimers();
    AgentTimers(const AgentTimers&) = delete;
    AgentTimers& operator=(const AgentTimers&) = delete;

    // Resumes each stopped timer from now, so its first tick comes at once; running ones are left
    // alone.
    void start();
    // Stops each running timer; a tick under way finishes.
    void suspend();
    // Stops them for good, once a tick under way, and a check it queued, have finished; start does
    // nothing afterwards.
    void stop();

    // The tick bodies.
    void timer1Elapsed();
    void timer5Elapsed();
    void timerSettingsElapsed();

private:
    struct Timer {
        std::shared_ptr<platform::SerialQueue> queue;
        std::unique_ptr<platform::TimerSource> source;
        bool running = false;
    };

    ShellState& state_;
    const AgentSteps& steps_;
    // Before the timers, whose ticks queue on it.
    const std::shared_ptr<platform::SerialQueue> checkQueue_;
    std::atomic<bool> checkQueued_{false};
    platform::Mutex runningMutex_;  // start and suspend come from the main thread and from observers
    Timer timer1_ GUARDED_BY(runningMutex_);
    Timer timer5_ GUARDED_BY(runningMutex_);
    Timer timerSettings_ GUARDED_BY(runningMutex_);

    // Touched only by timer1Elapsed; absent until its first tick.
    std::optional<int> lastStatsMinute_;
    std::optional<int> lastEngineMinute_;
};

}  // namespace stillmoor::shell
