/*
 * Tests that ending an application or a process goes through fake workspace and process objects,
 * and that a line is written to the given stream only when the ending fails. endApplication is run
 * over all four combinations of a failing polite request and a failing forced one. endProcess is
 * checked for the signals it records and for the line printed when a pid is refused.
 */
#include "platform/program_ending.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/fake/fake_processes.h"
#include "platform/fake/fake_workspace.h"

namespace stillmoor::platform {
namespace {

using Action = FakeWorkspace::Action;

// The expected request list is the same in every case, so the forced request follows even when the
// polite one went through.
TEST(ProgramEnding, AnApplicationIsAskedThenForcedAndOnlyWhenNeitherWentThroughIsThatPrinted) {
    struct Case {
        bool askFails;
        bool forceFails;
        std::string printed;
    };
    const Case cases[] = {
        {false, false, ""},
        {true, false, ""},
        {false, true, ""},
        {true, true, "Error ending Game (pid 42): the request fails as scripted\n"},
    };
    RunningApplication game;
    game.pid = 42;
    game.name = "Game";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        // A fresh workspace per case keeps the recorded requests from piling up across cases.
        FakeWorkspace workspace;
        workspace.setFails(Action::terminate, c.askFails);
        workspace.setFails(Action::forceTerminate, c.forceFails);
        std::ostringstream console;
        endApplication(workspace, game, console);
        EXPECT_EQ(workspace.requests(), (std::vector<FakeWorkspace::Request>{{Action::terminate, 42, {}, {}},
                                                                             {Action::forceTerminate, 42, {}, {}}}));
        EXPECT_EQ(console.str(), c.printed);
    }
}

TEST(ProgramEnding, AProcessGetsBothSignalsAndARefusalIsPrinted) {
    FakeProcesses processes;
    std::ostringstream console;
    endProcess(processes, 77, "Viewer", console);
    endProcess(processes, 1, "Viewer", console);
    // Only pid 77 appears, terminate before kill, so the refused pid 1 left no signal in the
    // record.
    EXPECT_EQ(processes.signals(), (std::vector<FakeProcesses::SentSignal>{{77, kTerminateSignal}, {77, kKillSignal}}));
    EXPECT_EQ(console.str(), "Error ending Viewer (pid 1): process 1 is never signalled\n");
}

}  // namespace
}  // namespace stillmoor::platform
