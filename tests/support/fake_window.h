/*
 * Bundles a fake web view, file panels, find bar, app presence and window environment, and
 * services hands them, in that order, to ui::WindowServices for a settings window under test.
 */
#pragma once

#include "app/ui/window_context.h"
#include "platform/fake/fake_app_presence.h"
#include "platform/fake/fake_file_panels.h"
#include "platform/fake/fake_find_bar.h"
#include "platform/fake/fake_web_view.h"
#include "platform/fake/fake_window_environment.h"

namespace stillmoor::testing {

// The settings window's platform pieces as fakes.
struct FakeWindowServices {
    platform::FakeWebView web;
    platform::FakeFilePanels panels;
    platform::FakeFindBar findBar;
    platform::FakeAppPresence presence;
    platform::FakeWindowEnvironment environment;

    ui::WindowServices services() { return {web, panels, findBar, presence, environment}; }
};

}  // namespace stillmoor::testing
