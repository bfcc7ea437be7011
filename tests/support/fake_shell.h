#pragma once

#include "app/shell/shell_state.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::testing {

// The shell's state wired to the same fakes.
using FakeShell = BasicFakeAgent<shell::ShellState>;

}  // namespace stillmoor::testing
