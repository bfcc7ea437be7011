/*
 * Tests StatusNotifierItem on a private bus daemon, with the test acting as the tray through
 * connections of its own. It fetches the com.canonical.dbusmenu layout, sends AboutToShow, Event
 * and EventGroup calls, and listens for the menu's signals. A helper TrayHost checks registration
 * and appearance. Calls are answered on the served bus's thread, while validation and click
 * actions wait on a fake main queue that runs only when the test drains it.
 */
#include "platform/linux/status_notifier_item.h"

#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_dispatch.h"
#include "tests/support/poll.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_root.h"
#include "tests/support/tray_host.h"

namespace stillmoor::platform {
namespace {

using testing::pollUntil;

constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenu = "com.canonical.dbusmenu";
// An sd_bus_call timeout in microseconds, 120 seconds, so a call that waits for the main queue to
// be drained does not time out first.
constexpr std::uint64_t kPatientCall = 120'000'000;

// One item of a layout read back from the bus, and the items below it, each line "id label".
std::string readLayout(sd_bus_message* reply, const std::string& indent = "") {
    // Reads one (ia{sv}av) entry: id, properties, then child variants, each read by recursion.
    // Returns "(unreadable)" when the entry or its id cannot be entered.
    std::string text;
    std::int32_t id = 0;
    if (sd_bus_message_enter_container(reply, 'r', "ia{sv}av") <= 0 || sd_bus_message_read(reply, "i", &id) < 0 ||
        sd_bus_message_enter_container(reply, 'a', "{sv}") <= 0)
        return "(unreadable)";
    std::string label;
    std::string marks;
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* name = nullptr;
        sd_bus_message_read(reply, "s", &name);
        const std::string property(name);
        const char* text = nullptr;
        // Defaults to enabled, so an item that sends no "enabled" property prints no mark.
        int flag = 1;
        if (property == "enabled") {
            sd_bus_message_read(reply, "v", "b", &flag);
            if (!flag) marks += " (disabled)";
        } else {
            sd_bus_message_read(reply, "v", "s", &text);
            if (property == "label") label = text;
            // Any item carrying a "type" property prints as "---", which in these menus is the
            // separator.
            if (property == "type") label = std::string("---");
            // Prepended, so " >" comes before " (disabled)" whichever property arrives first.
            if (property == "children-display") marks = " >" + marks;
        }
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
    // The root, id 0, prints no line, and its children stay at the caller's indent.
    if (id != 0) text += indent + std::to_string(id) + " " + label + marks + "\n";
    sd_bus_message_enter_container(reply, 'a', "v");
    while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
        text += readLayout(reply, id == 0 ? indent : indent + "  ");
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
    // Leaves the outer struct entered at the start.
    sd_bus_message_exit_container(reply);
    return text;
}

// The item of this process, with the test as the tray on a connection of its own; the main queue
// runs only when the test drains it.
class StatusNotifierItemTest : public ::testing::Test {
protected:
    // The item is attached before serve() starts the bus thread, and the host connection is opened
    // after it. The menu is Open, Start with blocks as its submenu, a separator, and Remove_all.
    void SetUp() override {
        ASSERT_TRUE(bus.started());
        auto opened = ServedBus::open(bus.address(), "test-item", "Session bus");
        ASSERT_TRUE(opened.bus) << opened.error;
        served = std::move(opened.bus);
        auto attached = StatusNotifierItem::attach(*served, dispatch.mainQueue());
        ASSERT_TRUE(attached.item) << attached.error;
        item = std::move(attached.item);
        ASSERT_TRUE(served->serve());
        host = openBus(bus.address(), "test-host").bus;
        ASSERT_TRUE(host);
        // The bus name the tests expect the item to own: the process id followed by "-1".
        itemName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";

        open =
            MenuItem::make("Open", [this](const MenuItem& item, const MenuItem*) { clicks.push_back(item.title()); });
        remove = MenuItem::make("Remove_all",
                                [this](const MenuItem& item, const MenuItem*) { clicks.push_back(item.title()); });
        start = MenuItem::make("Start", [](const MenuItem&, const MenuItem*) {});
        start->setSubmenu(blocks);
        menu->addItem(open);
        menu->addItem(start);
        menu->addItem(MenuItem::separator());
        menu->addItem(remove);
    }

    // Remove_all follows locked; Start refills blocks from names and is enabled only when names is
    // non-empty; any other item is enabled.
    MenuValidator validator() {
        return [this](const MenuItem& item) {
            if (&item == remove.get()) return !locked;
            if (&item != start.get()) return true;
            blocks->removeAllItems();
            for (const auto& name : names) blocks->addItem(MenuItem::make(name));
            return !names.empty();
        };
    }

    // Stdout is captured because, with no tray present, showing prints the outline.
    void show() {
        ::testing::internal::CaptureStdout();
        item->show(menu, "MenuIcon", validator());
        printed = ::testing::internal::GetCapturedStdout();
    }

    // The menu as the tray fetches it.
    std::string layout(sd_bus* connection = nullptr) {
        BusError error;
        sd_bus_message* raw = nullptr;
        // GetLayout from parent 0 with depth -1 and no property names asks for the whole tree; the
        // revision is read and discarded.
        if (sd_bus_call_method(connection ? connection : host.get(), itemName.c_str(), kMenuPath, kMenu, "GetLayout",
                               error.get(), &raw, "iias", 0, -1, 0) < 0)
            return "(no answer: " + error.text(-1) + ")";
        MessagePtr reply(raw);
        std::uint32_t revision = 0;
        sd_bus_message_read(reply.get(), "u", &revision);
        return readLayout(reply.get());
    }

    // AboutToShow from a thread of its own, as a tray waits for it; the answer once the queue ran.
    std::optional<bool> aboutToShow(std::int32_t id) {
        // The call runs on another thread because its answer waits for validation on the main
        // queue. The main thread sees one task pending, drains it, then joins. The result stays
        // empty if the call or its reply failed.
        std::optional<bool> needUpdate;
        std::thread asking([&] {
            auto connection = openBus(bus.address(), "test-host-2").bus;
            sd_bus_message* call = nullptr;
            if (!connection || sd_bus_message_new_method_call(connection.get(), &call, itemName.c_str(), kMenuPath,
                                                              kMenu, "AboutToShow") < 0)
                return;
            MessagePtr message(call);
            sd_bus_message_append(message.get(), "i", id);
            BusError error;
            sd_bus_message* raw = nullptr;
            if (sd_bus_call(connection.get(), message.get(), kPatientCall, error.get(), &raw) < 0) return;
            MessagePtr reply(raw);
            int flag = 0;
            if (sd_bus_message_read(reply.get(), "b", &flag) >= 0) needUpdate = flag != 0;
        });
        // The bus thread keeps answering while the main queue has not yet run.
        EXPECT_TRUE(pollUntil([&] { return dispatch.main().pending() == 1; }));
        // GetLayout still answers while AboutToShow waits on the queue.
        EXPECT_NE(layout().find("1 Open"), std::string::npos);
        dispatch.main().drain();
        asking.join();
        return needUpdate;
    }

    // From here on the menu's signals are taken in, as a tray listens for them.
    void listen() {
        // A separate connection, so the signals it receives are read only when takeSignals
        // processes it.
        listener = openBus(bus.address(), "test-listener").bus;
        ASSERT_TRUE(listener);
        ASSERT_GE(sd_bus_match_signal(listener.get(), nullptr, itemName.c_str(), kMenuPath, kMenu, nullptr,
                                      &StatusNotifierItemTest::onSignal, this),
                  0);
    }
    static int onSignal(sd_bus_message* message, void* self, sd_bus_error*) {
        static_cast<StatusNotifierItemTest*>(self)->signals.emplace_back(sd_bus_message_get_member(message));
        return 0;
    }
    // The names of the signals taken in, once there are `count` of them.
    std::vector<std::string> takeSignals(std::size_t count) {
        // The poll's result is not checked, so on timeout whatever signals arrived are returned;
        // the list is then left empty for the next call.
        pollUntil([&] {
            while (sd_bus_process(listener.get(), nullptr) > 0) {}
            return signals.size() >= count;
        });
        return std::exchange(signals, {});
    }

    bool event(std::int32_t id, const char* name) {
        BusError error;
        // Sends Event with an empty string variant as data and timestamp 0. True whenever the call
        // gets an answer, which happens even for clicks that run nothing.
        return sd_bus_call_method(host.get(), itemName.c_str(), kMenuPath, kMenu, "Event", error.get(), nullptr, "isvu",
                                  id, name, "s", "", std::uint32_t{0}) >= 0;
    }

    testing::TempRoot root;
    testing::PrivateBus bus{root.path()};
    FakeClock clock;
    FakeDispatch dispatch{&clock};
    std::unique_ptr<ServedBus> served;
    std::unique_ptr<StatusNotifierItem> item;
    BusPtr host;
    BusPtr listener;
    std::vector<std::string> signals;
    std::string itemName;

    std::shared_ptr<Menu> menu = std::make_shared<Menu>();
    std::shared_ptr<Menu> blocks = std::make_shared<Menu>();
    std::shared_ptr<MenuItem> open;
    std::shared_ptr<MenuItem> start;
    std::shared_ptr<MenuItem> remove;
    std::vector<std::string> names{"Work"};
    bool locked = false;
    std::vector<std::string> clicks;
    std::string printed;
};

TEST_F(StatusNotifierItemTest, WithoutATrayTheOutlineIsPrintedAndTheMenuIsRebuiltOnTheMainQueueBeforeAnAnswer) {
    EXPECT_FALSE(item->trayHostPresent());
    show();
    EXPECT_EQ(printed, "Status menu:\n  Open\n  Start >\n    Work\n  ---\n  Remove_all\n");
    // Items are numbered depth first, and the label doubles the underscore, the dbusmenu way of
    // writing a literal one.
    EXPECT_EQ(layout(), "1 Open\n2 Start >\n  3 Work\n4 ---\n5 Remove__all\n");

    listen();
    locked = true;
    // Changing locked alone changes nothing until AboutToShow runs the validator.
    EXPECT_EQ(layout(), "1 Open\n2 Start >\n  3 Work\n4 ---\n5 Remove__all\n") << "until the tray opens it";
    EXPECT_EQ(aboutToShow(0), true);
    EXPECT_EQ(layout(), "1 Open\n2 Start >\n  3 Work\n4 ---\n5 Remove__all (disabled)\n");
    // Only Remove's enabled flag changed, so the signal is ItemsPropertiesUpdated, not
    // LayoutUpdated.
    EXPECT_EQ(takeSignals(1), std::vector<std::string>{"ItemsPropertiesUpdated"}) << "the same items, one changed";

    names = {"Work", "Play"};
    EXPECT_EQ(aboutToShow(2), true);
    // Play takes 6, the next unused number after Remove's 5, while Work keeps 3.
    EXPECT_EQ(layout(), "1 Open\n2 Start >\n  3 Work\n  6 Play\n4 ---\n5 Remove__all (disabled)\n");
    EXPECT_EQ(takeSignals(1), std::vector<std::string>{"LayoutUpdated"});
    // A second validation that changes nothing reports no need to update.
    EXPECT_EQ(aboutToShow(2), false) << "nothing changed since";

    BusError error;
    // An id the menu does not hold makes AboutToShow fail.
    EXPECT_LT(sd_bus_call_method(host.get(), itemName.c_str(), kMenuPath, kMenu, "AboutToShow", error.get(), nullptr,
                                 "i", 99),
              0);
}

TEST_F(StatusNotifierItemTest, AClickRunsItsItemOnTheMainQueueOnlyWhereAUserCouldReachIt) {
    show();
    // Both events are accepted, but nothing runs until the main queue is drained, and only the
    // click runs anything.
    EXPECT_TRUE(event(1, "clicked"));
    EXPECT_TRUE(event(1, "hovered"));
    EXPECT_TRUE(clicks.empty());
    dispatch.main().drain();
    EXPECT_EQ(clicks, std::vector<std::string>{"Open"});

    locked = true;
    EXPECT_EQ(aboutToShow(0), true);
    // Reachability comes from the last validation, which disabled Remove; the separator is never
    // reachable.
    EXPECT_TRUE(event(5, "clicked"));  // Remove, disabled when the menu was last opened
    EXPECT_TRUE(event(4, "clicked"));  // the separator
    dispatch.main().drain();
    EXPECT_EQ(clicks, std::vector<std::string>{"Open"});
    // An id the menu does not hold makes Event fail.
    EXPECT_FALSE(event(99, "clicked"));
}

// A click waiting for the main queue takes in the same item's clicks until it has run: a tray that
// sends a thousand at once runs the item once.
TEST_F(StatusNotifierItemTest, ClicksOnAnItemWhoseClickHasNotRunYetRunItOnce) {
    show();
    sd_bus_message* raw = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(host.get(), &raw, itemName.c_str(), kMenuPath, kMenu, "EventGroup"), 0);
    MessagePtr group(raw);
    ASSERT_GE(sd_bus_message_open_container(group.get(), 'a', "(isvu)"), 0);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_GE(sd_bus_message_append(group.get(), "(isvu)", std::int32_t{1}, "clicked", "s", "", std::uint32_t{0}),
                  0);
    }
    ASSERT_GE(sd_bus_message_close_container(group.get()), 0);
    BusError error;
    ASSERT_GE(sd_bus_call(host.get(), group.get(), kPatientCall, error.get(), nullptr), 0) << error.text(-1);
    EXPECT_TRUE(event(1, "clicked"));
    // 1001 clicks on Open leave a single task waiting on the queue.
    EXPECT_EQ(dispatch.main().pending(), 1u);
    dispatch.main().drain();
    EXPECT_EQ(clicks, std::vector<std::string>{"Open"});

    // Once the waiting click has run, a new click queues a task again.
    EXPECT_TRUE(event(1, "clicked"));
    dispatch.main().drain();
    EXPECT_EQ(clicks, (std::vector<std::string>{"Open", "Open"}));
}

TEST_F(StatusNotifierItemTest, ATrayStartingLaterGetsTheItemWithItsIconAndToolTip) {
    show();
    testing::TrayHost tray(root.path(), bus.address());
    ASSERT_TRUE(tray.started());
    EXPECT_TRUE(pollUntil([&] { return !tray.registrations().empty(); }));
    // Each registration line ends with the bus name of the registered item.
    EXPECT_TRUE(tray.registrations().at(0).ends_with(" " + itemName));

    item->setToolTip("Work: 5 minutes left");
    auto appearance = tray.appearance();
    ASSERT_TRUE(appearance);
    EXPECT_EQ(appearance->iconName, "security-high");
    EXPECT_EQ(appearance->pixmap, "22x22:1936");
    EXPECT_EQ(appearance->toolTip, "Work: 5 minutes left");

    // Bytes that are no text, and no end: what is shown is text, at most 4,096 bytes of it, cut
    // where a character ends.
    auto repeated = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    // \xff becomes U+FFFD (3 bytes): 1+3+4092 = 4096. é is 2 bytes: 1+2×2047 = 4095, and one more
    // would be 4097. A 4-byte emoji after 4093 bytes would reach 4097 and is dropped whole; after
    // 4092 it fits exactly.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xff" + std::string(10'000, 'b'), "a\uFFFD" + std::string(4092, 'b')},
        {"a" + repeated("\u00e9", 3000), "a" + repeated("\u00e9", 2047)},
        {std::string(4093, 'x') + "\U0001F642", std::string(4093, 'x')},
        {std::string(4092, 'x') + "\U0001F642", std::string(4092, 'x') + "\U0001F642"},
    };
    for (const auto& [text, shown] : cases) {
        item->setToolTip(text);
        appearance = tray.appearance();
        ASSERT_TRUE(appearance);
        EXPECT_EQ(appearance->toolTip, shown) << shown.size();
    }
}

// sd-bus refuses to send a string that holds a noncharacter or bytes that are no text: names holding
// them once took the menu, the tool tip and every property of the item away from the tray.
TEST_F(StatusNotifierItemTest, NamesSdBusRefusesReachTheTrayWithReplacementCharacters) {
    // Two noncharacters, a final noncharacter, and a name holding \xff and a NUL byte; both of
    // those bytes come out as U+FFFD.
    names = {"Work\uFFFE", "\uFDD0Play", "Rest\U0010FFFF", std::string("Bad\xff\0end", 8)};
    show();
    testing::TrayHost tray(root.path(), bus.address());
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(pollUntil([&] { return !tray.registrations().empty(); }));
    EXPECT_EQ(tray.outline(false),
              "Open\nStart >\n  Work\uFFFD\n  \uFFFDPlay\n  Rest\uFFFD\n  Bad\uFFFD\uFFFDend\n---\nRemove_all\n");
    // Four names take 3 to 6, so the separator and Remove_all move to 7 and 8.
    EXPECT_EQ(layout(),
              "1 Open\n2 Start >\n  3 Work\uFFFD\n  4 \uFFFDPlay\n  5 Rest\uFFFD\n  6 Bad\uFFFD\uFFFDend\n7 ---\n8 "
              "Remove__all\n");

    // The newline survives while each noncharacter becomes U+FFFD.
    item->setToolTip("Work\uFFFE: running\nRest\U0010FFFF: running");
    const auto appearance = tray.appearance();
    ASSERT_TRUE(appearance) << "the item's properties, all at once";
    EXPECT_EQ(appearance->toolTip, "Work\uFFFD: running\nRest\uFFFD: running");
}

}  // namespace
}  // namespace stillmoor::platform
