#include "platform/linux/desktop_workspace.h"

#include <fstream>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/linux_workspace.h"
#include "tests/support/app_bundle.h"
#include "tests/support/child_process.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"
#include "tests/support/virtual_display.h"
#include "tests/support/window_manager.h"

namespace stillmoor::platform {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::pollUntil;

// Windows of their own process (one unless `windows` says more), the first made the active one.
std::unique_ptr<ChildProcess> showWindow(const std::filesystem::path& program, const std::string& display,
                                         const std::filesystem::path& log, int windows = 1) {
    auto window = std::make_unique<ChildProcess>(program, std::vector<std::string>{display, std::to_string(windows)},
                                                 std::map<std::string, std::string>{}, log);
    EXPECT_TRUE(pollUntil([&] { return window->output() == "shown\n"; })) << window->output();
    return window;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An X server of the test's own, and a bundle under the root whose program shows a window.
class DesktopWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.started());
        painter = testing::makeAppBundle(root.path() / "Applications", "Painter", "com.example.Painter", TEST_WINDOW);
        auto connected = X11ActiveWindow::connect(display.name());
        ASSERT_TRUE(connected.display) << connected.error;
        x = std::move(connected.display);
    }

    DesktopWorkspace workspace(std::shared_ptr<X11ActiveWindow> activeWindow, std::string opener = {}) {
        return DesktopWorkspace(std::make_unique<LinuxWorkspace>(root.paths(), realProcesses()),
                                std::move(activeWindow), realProcesses(), std::move(opener));
    }

    testing::TempRoot root;
    testing::VirtualDisplay display{root.path()};
    std::filesystem::path painter;
    std::shared_ptr<X11ActiveWindow> x;
};

TEST_F(DesktopWorkspaceTest, TheActiveWindowsProcessIsTheFrontmostApplicationWhenItRunsFromABundle) {
    auto desktop = workspace(x);
    EXPECT_EQ(desktop.frontmostApplication(), std::nullopt);

    auto painting = showWindow(painter, display.name(), root.path() / "painter.log");
    auto front = desktop.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, painting->pid());
    EXPECT_EQ(front->bundleIdentifier, "com.example.Painter");
    EXPECT_EQ(front->bundlePath, (root.path() / "Applications" / "Painter.app").string());
    EXPECT_TRUE(front->active);

    // A program of the machine's own is no application here.
    auto outside = showWindow(TEST_WINDOW, display.name(), root.path() / "outside.log");
    EXPECT_EQ(desktop.frontmostApplication(), std::nullopt);

    // Without a display the front-most application is the plain workspace's: none.
    EXPECT_EQ(workspace(nullptr).frontmostApplication(), std::nullopt);
}

TEST_F(DesktopWorkspaceTest, EachNewlyActiveProcessIsReportedOnce) {
    std::mutex mutex;
    std::vector<int> activated;
    auto watch = x->watchWindows([&](int pid) {
        std::lock_guard lock(mutex);
        activated.push_back(pid);
    });
    ASSERT_TRUE(watch);
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return activated;
    };

    auto first = showWindow(painter, display.name(), root.path() / "first.log");
    ASSERT_TRUE(pollUntil([&] { return seen().size() == 1; }));
    auto second = showWindow(TEST_WINDOW, display.name(), root.path() / "second.log");
    ASSERT_TRUE(pollUntil([&] { return seen().size() == 2; }));
    EXPECT_EQ(seen(), (std::vector<int>{first->pid(), second->pid()}));
}

// The test is the window manager: it lists the clients and receives what they ask of it.
TEST_F(DesktopWorkspaceTest, HidingIconifiesEveryListedWindowOfTheProcessAndNoOther) {
    testing::StandInWindowManager manager(display.name());
    ASSERT_TRUE(manager.started());
    auto desktop = workspace(x);
    // Nobody says yet which window is active.
    EXPECT_FALSE(desktop.knowsFrontmostApplication());

    auto twoWindows = showWindow(painter, display.name(), root.path() / "two.log", 2);
    const auto firstWindows = manager.topLevelWindows();
    ASSERT_EQ(firstWindows.size(), 2u);
    auto oneWindow = showWindow(painter, display.name(), root.path() / "one.log");
    auto outside = showWindow(TEST_WINDOW, display.name(), root.path() / "outside.log");
    const auto all = manager.topLevelWindows();
    ASSERT_EQ(all.size(), 4u);
    const auto sleeper =
        testing::makeAppBundle(root.path() / "Applications", "Sleeper", "com.example.Sleeper", "/bin/sleep");
    ChildProcess windowless(sleeper, {"60"}, {}, root.path() / "sleeper.log");
    ASSERT_TRUE(windowless.started());
    ASSERT_TRUE(pollUntil([&] { return desktop.activeApplication(windowless.pid()).has_value(); }));

    // Without a client list no window is known to belong to anyone.
    EXPECT_FALSE(desktop.hide(twoWindows->pid()));
    ASSERT_TRUE(manager.setClientList(all));
    ASSERT_TRUE(manager.setActiveWindow(all[2]));
    EXPECT_TRUE(desktop.knowsFrontmostApplication());
    auto front = desktop.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, oneWindow->pid());

    EXPECT_TRUE(desktop.hide(twoWindows->pid()));
    EXPECT_TRUE(desktop.hide(oneWindow->pid()));
    // A process with no window, and a window of no application.
    EXPECT_FALSE(desktop.hide(windowless.pid()));
    EXPECT_FALSE(desktop.hide(outside->pid()));
    // Requests arrive in order: once the last is in, the ones before it are all there are.
    ASSERT_TRUE(pollUntil([&] { return manager.iconifyRequests().size() >= 3; })) << manager.iconifyRequests().size();
    EXPECT_EQ(manager.iconifyRequests(), (std::vector<std::uint32_t>{all[0], all[1], all[2]}));

    // No more of a list than a window manager could need is read.
    std::vector<std::uint32_t> longList(10000, all[0]);
    longList.push_back(all[2]);
    ASSERT_TRUE(manager.setClientList(longList));
    EXPECT_FALSE(desktop.hide(oneWindow->pid()));

    // Without a display, nothing is known of what is in front, and nothing hidden.
    auto plain = workspace(nullptr);
    EXPECT_FALSE(plain.knowsFrontmostApplication());
    EXPECT_FALSE(plain.hide(oneWindow->pid()));
}

// What is in front is known only while a window manager is at work, and whether a hide was carried
// out is its word.
TEST_F(DesktopWorkspaceTest, AWindowManagerAtWorkTellsTheFrontAndWhetherAHideWasDone) {
    using Iconifying = testing::StandInWindowManager::Iconifying;
    auto desktop = workspace(x);
    // The window names itself the active one, with nobody to say so.
    auto unmanaged = showWindow(painter, display.name(), root.path() / "unmanaged.log");
    EXPECT_FALSE(desktop.knowsFrontmostApplication());

    for (auto iconifying : {Iconifying::carriedOut, Iconifying::ignored}) {
        const bool carriedOut = iconifying == Iconifying::carriedOut;
        SCOPED_TRACE(carriedOut ? "carried out" : "ignored");
        auto manager = std::make_unique<testing::StandInWindowManager>(display.name(), iconifying);
        ASSERT_TRUE(manager->started());
        auto painting = showWindow(painter, display.name(), root.path() / "painter.log");
        const auto windows = manager->topLevelWindows();
        ASSERT_TRUE(manager->setClientList(windows));
        ASSERT_TRUE(manager->setActiveWindow(windows.back()));
        EXPECT_TRUE(desktop.knowsFrontmostApplication());
        EXPECT_FALSE(desktop.isHidden(painting->pid()));

        EXPECT_TRUE(desktop.hide(painting->pid()));
        ASSERT_TRUE(pollUntil([&] { return manager->iconifyRequests().size() == 1; }));
        EXPECT_EQ(desktop.isHidden(painting->pid()), carriedOut);

        // Gone, it leaves its names on the root window.
        manager.reset();
        EXPECT_FALSE(desktop.knowsFrontmostApplication());
    }
}

// A hide carried out stays counted once the windows are back in view, so that whether a request
// was heeded does not hang on when it is looked at.
TEST_F(DesktopWorkspaceTest, EachIconifyingOfAProcessCountsOnceItsWindowIsBack) {
    testing::StandInWindowManager manager(display.name());
    ASSERT_TRUE(manager.started());
    auto desktop = workspace(x);
    auto painting = showWindow(painter, display.name(), root.path() / "painter.log");
    const auto windows = manager.topLevelWindows();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(manager.setClientList(windows));
    const int pid = painting->pid();
    EXPECT_EQ(desktop.timesHidden(pid), 0u) << "nothing counts without a watch";
    auto watch = x->watchWindows([](int) {});
    ASSERT_TRUE(watch);

    for (std::uint64_t times = 1; times <= 2; ++times) {
        SCOPED_TRACE(times);
        EXPECT_TRUE(desktop.hide(pid));
        ASSERT_TRUE(pollUntil([&] { return desktop.timesHidden(pid) == times; }));
        EXPECT_TRUE(desktop.isHidden(pid));
        ASSERT_TRUE(manager.restore(windows[0]));
        EXPECT_FALSE(desktop.isHidden(pid));
        EXPECT_EQ(desktop.timesHidden(pid), times);
    }
}

TEST_F(DesktopWorkspaceTest, AddressesAndFilesGoToTheDesktopsOpenerAndNothingElseDoes) {
    auto opener = root.path() / "opener";
    auto record = root.path() / "opened";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << record.string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    auto desktop = workspace(nullptr, opener.string());

    EXPECT_FALSE(desktop.openURL("--help"));
    EXPECT_FALSE(desktop.openURL("example.com/no scheme"));
    EXPECT_TRUE(desktop.openURL("https://example.com/a page?q=1;rm -rf /"));
    EXPECT_TRUE(pollUntil([&] { return !readFile(record).empty(); }));
    EXPECT_EQ(readFile(record), "https://example.com/a page?q=1;rm -rf /|");

    EXPECT_FALSE(desktop.openFile("-page.html"));  // only an absolute path, which no option resembles
    EXPECT_TRUE(desktop.openFile("/run/a page.html"));
    EXPECT_TRUE(pollUntil([&] { return readFile(record).ends_with("/run/a page.html|"); })) << readFile(record);
}

TEST(URLScheme, OnlyAddressesBeginningWithASchemeAreOpened) {
    struct Case {
        std::string text;
        bool scheme;
    };
    const Case cases[] = {{"https://example.com", true},
                          {"file:///tmp/x", true},
                          {"x-help+1.2:", true},
                          {"-x:", false},
                          {"1http://a", false},
                          {"example.com", false},
                          {"", false},
                          {"a b:c", false},
                          {"mailto", false}};
    for (const auto& c : cases) EXPECT_EQ(hasURLScheme(c.text), c.scheme) << c.text;
}

}  // namespace
}  // namespace stillmoor::platform
