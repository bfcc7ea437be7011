#pragma once

#include <string>

#include "app/shell/shell_state.h"
#include "platform/fake/fake_app_presence.h"
#include "platform/fake/fake_http_client.h"
#include "platform/fake/fake_status_menu.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::testing {

// The shell's own services as fakes; the update site is never asked.
struct ShellFakes {
    platform::FakeStatusMenu statusMenu;
    platform::FakeAppPresence presence;
    platform::FakeHttpClient http;

    shell::ShellServices services(platform::HttpClient* client = nullptr,
                                  std::string updateSite = "http://updates.test") {
        return {.statusMenu = statusMenu,
                .presence = presence,
                .http = client ? *client : http,
                .updateSite = std::move(updateSite)};
    }
};

// The shell's state wired to the same fakes. The shell's fakes come first, so they outlive the state.
class FakeShell : public ShellFakes, public BasicFakeAgent<shell::ShellState> {
public:
    explicit FakeShell(Date now = fakeAgentNow()) : BasicFakeAgent<shell::ShellState>(now, services()) {}
    // Asks `client` for the update site at `updateSite`.
    FakeShell(platform::HttpClient& client, std::string updateSite)
        : BasicFakeAgent<shell::ShellState>(fakeAgentNow(), services(&client, std::move(updateSite))) {}
};

}  // namespace stillmoor::testing
