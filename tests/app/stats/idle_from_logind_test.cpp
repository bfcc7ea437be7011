#include <gtest/gtest.h>

#include "app/agent/agent_state.h"
#include "app/stats/usage_sampling.h"
#include "platform/linux/logind_session.h"
#include "tests/support/fake_agent.h"
#include "tests/support/poll.h"
#include "tests/support/private_bus.h"

namespace stillmoor::stats {
namespace {

using testing::kLogindName;

// The login session's idle hint, as logind's mock on a bus of the test's own gives it, decides
// whether the user counts as present.
TEST(IdleFromLogind, TheSessionsIdleHintMakesTheUserInactivePastTheThreshold) {
    testing::FakeAgent fake;
    testing::PrivateBus bus(fake.root.path());
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.startMock("logind", kLogindName));
    ASSERT_TRUE(bus.addLoginSession("c1"));
    auto connected =
        platform::LogindSession::connect({bus.address(), "c1", false}, fake.clock, [](const auto&, auto) {});
    ASSERT_TRUE(connected.session) << connected.error;
    agent::AgentState state(fake.platformServices({.session = connected.session.get()}));

    struct Case {
        bool idle;
        double secondsAgo;
        bool active;
    };
    // The hints are read in the background, so each case waits for its answer; each answer differs
    // from the one before, so a reading that is still the old one cannot pass for it.
    const Case cases[] = {{true, 200, false}, {false, 200, true}, {true, 180, false}, {true, 100, true}};
    const std::string session = "/org/freedesktop/login1/session/c1";
    const std::string interface = "org.freedesktop.login1.Session";
    for (const auto& c : cases) {
        auto since = static_cast<std::uint64_t>((fake.clock.now().secondsSince1970() - c.secondsAgo) * 1e6);
        ASSERT_TRUE(bus.setProperty(kLogindName, session, interface, "IdleSinceHint", since));
        ASSERT_TRUE(bus.setProperty(kLogindName, session, interface, "IdleHint", c.idle));
        EXPECT_TRUE(testing::pollUntil([&] {
            state.userActive = !c.active;
            sampleIdleTime(samplingContext(state));
            return state.userActive == c.active;
        })) << c.idle
            << ", " << c.secondsAgo << " seconds ago";
    }
}

}  // namespace
}  // namespace stillmoor::stats
