/*
 * run increments runs while holding the recursive blockMutex; runsSoFar returns runs directly, and
 * main returns the count after one run.
 */
#include "platform/mutex.h"

struct State {
    stillmoor::platform::RecursiveMutex blockMutex;
    int runs GUARDED_BY(blockMutex) = 0;
};

void run(State& state) {
    stillmoor::platform::MutexLock lock(state.blockMutex);
    ++state.runs;
}

int runsSoFar(State& state) { return state.runs; }

int main() {
    State state;
    run(state);
    return runsSoFar(state);
}
