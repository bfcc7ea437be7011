/*
 * Tests for enforceAppBlocks, handleAppActivation, finderWindowFolders and recordBlockedApp, run
 * against a FakeAgent whose clock is fixed at kNow. Each test publishes engine outputs that list
 * applications as "Name.app:identifier", file names and folders, each tagged with a block name. It
 * gives the fake workspace its running and frontmost applications and runs a pass. It then
 * compares the exact sequence of workspace requests, the notice bodies and the blocked-app events
 * recorded. Table-driven tests build a new FakeAgent for each case so nothing carries over between
 * cases, while single-scenario tests use the fixture's agent_.
 */
#include "app/enforcement/app_blocking.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/agent/agent_state.h"
#include "app/enforcement/process_probes.h"
#include "app/stats/block_events.h"
#include "tests/support/fake_agent.h"

namespace stillmoor::enforcement {
namespace {

namespace fs = std::filesystem;
using agent::EngineOutputs;
using agent::ListedEntry;
using platform::FakeWorkspace;
using platform::RunningApplication;
using Action = FakeWorkspace::Action;
using Request = FakeWorkspace::Request;
using BlockedApps = agent::UsageAccumulators::BlockedApps;

constexpr double kNow = 1772366440;  // Sun 1 Mar 2026, 13:00:40 Berlin

// Only action and pid are set; the two remaining fields stay default, so the expected requests
// carry nothing there.
Request request(Action action, int pid) { return {action, pid, {}, {}}; }
// Every ending in these tests shows up as this pair for one pid: a terminate followed by a
// forceTerminate.
std::vector<Request> forceQuit(int pid) {
    return {request(Action::terminate, pid), request(Action::forceTerminate, pid)};
}
std::vector<Request> hide(int pid) { return {request(Action::hide, pid)}; }

// Builds the expected notice text. shown is the program as named, reason is the matched entry as
// displayed, and kind is "an app", "a binary file" or "a folder". For example, blockedBody("Chat",
// "Chat", "an app", "Work") names the app twice and the block once.
std::string blockedBody(const std::string& shown, const std::string& reason, const std::string& kind,
                        const std::string& block) {
    return shown + " was blocked by Stillmoor Blocker because \"" + reason + "\" was added as " + kind + " in your \"" +
           block + "\" block.";
}

class AppBlocking : public ::testing::Test {
protected:
    AppBlocking() : agent_(Date::fromSecondsSince1970(kNow)) {
        settings_.settings.blockMode = "exit";
        agent_.setSettings(settings_);
    }

    agent::AgentState& state() { return *agent_.state; }

    void setSettings(const std::function<void(shared::Settings&)>& change) {
        change(settings_);
        agent_.setSettings(settings_);
    }

    void publish(const std::function<void(agent::EngineOutputs&)>& fill) {
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->blockingNow = true;
        outputs->anyBlockEnabled = true;
        fill(*outputs);
        state().outputs.publish(outputs);
    }

    // An executable as the system names it ("/Users/...") placed under the test's root.
    std::string underRoot(const std::string& systemPath) const {
        // substr(1) drops the leading slash. Otherwise std::filesystem's operator/ would drop the
        // root, because the right-hand side would be absolute.
        return (fs::weakly_canonical(agent_.root.path()) / systemPath.substr(1)).string();
    }

    RunningApplication application(int pid, std::string identifier, std::string name, std::string systemPath = {}) {
        RunningApplication application;
        application.pid = pid;
        application.bundleIdentifier = std::move(identifier);
        application.name = std::move(name);
        // An empty systemPath leaves executablePath unset, which models an application whose
        // executable is not known.
        if (!systemPath.empty()) application.executablePath = underRoot(systemPath);
        return application;
    }

    std::vector<std::string> bodies() const {
        std::vector<std::string> bodies;
        for (const auto& posted : agent_.notifier.posted()) bodies.push_back(posted.body);
        return bodies;
    }

    testing::FakeAgent agent_;
    shared::Settings settings_;
};

// Two passes: one with nothing listed, then one with both task-manager guards on but blockingNow
// false. Neither pass may even query the workspace.
TEST_F(AppBlocking, NothingListedAndNoGuardLeavesTheWorkspaceAlone) {
    publish([](agent::EngineOutputs&) {});
    enforceAppBlocks(guardContext(state()));
    setSettings([](shared::Settings& s) { s.settings.blockTaskManager = s.settings.blockTaskManagerChrome = "true"; });
    publish([](agent::EngineOutputs& o) { o.blockingNow = false; });
    enforceAppBlocks(guardContext(state()));
    EXPECT_EQ(agent_.workspace.queries(), 0);
}

// requests is what the pass is expected to ask of the workspace. eventKey is the key expected in
// blockedApps, left empty when nothing is acted on.
struct ApplicationCase {
    std::string label;
    std::string mode;
    std::string identifier;
    std::string entry;
    bool inFront;
    bool notOnActiveSpace;
    std::vector<Request> requests;
    std::string eventKey;
};

TEST_F(AppBlocking, ListedApplicationIsEndedOrHiddenByModeAndFront) {
    // Identifiers match without regard to case in either direction, and the event key is
    // lowercased. In minimize mode a background match is left alone, a match in front is hidden,
    // and a match in front but off the active space is ended. Finder is never ended, even in exit
    // mode: it is hidden when in front and left alone otherwise. An entry without the
    // ":identifier" part, or an application without an identifier, matches nothing.
    const std::vector<ApplicationCase> cases = {
        {"exit, background", "exit", "com.Example.Chat", "Chat.app:com.example.chat", false, false, forceQuit(10),
         "com.example.chat"},
        {"entry in capitals", "exit", "com.example.chat", "Chat.app:COM.EXAMPLE.CHAT", false, false, forceQuit(10),
         "com.example.chat"},
        {"minimize, background", "minimize", "com.example.chat", "Chat.app:com.example.chat", false, false, {}, ""},
        {"minimize, in front", "minimize", "com.example.chat", "Chat.app:com.example.chat", true, false, hide(10),
         "com.example.chat"},
        {"minimize, other space", "minimize", "com.example.chat", "Chat.app:com.example.chat", true, true,
         forceQuit(10), "com.example.chat"},
        {"Finder, background", "exit", "com.apple.finder", "Finder.app:com.apple.finder", false, false, {}, ""},
        {"Finder, in front", "exit", "com.apple.finder", "Finder.app:com.apple.finder", true, false, hide(10),
         "com.apple.finder"},
        {"Finder, other space", "exit", "com.apple.finder", "Finder.app:com.apple.finder", true, true, hide(10),
         "com.apple.finder"},
        {"entry without identifier", "exit", "com.example.chat", "com.example.chat", false, false, {}, ""},
        {"application without identifier", "exit", "", "Chat.app:", false, false, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeAgent agent(Date::fromSecondsSince1970(kNow));
        shared::Settings settings;
        settings.settings.blockMode = c.mode;
        agent.setSettings(settings);
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->blockedApps = {{c.entry, "Work"}};
        agent.state->outputs.publish(outputs);
        auto app = application(10, c.identifier, "Chat", "/Applications/Chat.app/Contents/MacOS/Chat");
        // Pid 9 runs alongside the listed app to show that non-matching applications get no
        // requests.
        agent.workspace.setRunningApplications({application(9, "com.example.other", "Other"), app});
        if (c.inFront) agent.workspace.setFrontmostApplication(app);
        agent.state->notOnActiveSpace = c.notOnActiveSpace;

        enforceAppBlocks(guardContext(*agent.state));

        EXPECT_EQ(agent.workspace.requests(), c.requests);
        agent::BlockedApps events;
        std::vector<platform::FakeNotifier::Posted> posted;
        // A notice and an event are expected only when the pass made some request; the notice
        // names Chat both as the program and as the reason.
        if (!c.requests.empty()) {
            events[c.eventKey] = {kNow};
            posted = {{"Application blocked!", blockedBody("Chat", "Chat", "an app", "Work")}};
        }
        EXPECT_EQ(agent.state->usageAccumulators.take().blockedApps, events);
        EXPECT_EQ(agent.notifier.posted(), posted);
    }
}

// With an empty application name, the notice uses the entry's part before the colon, "Chat.app",
// in both places.
TEST_F(AppBlocking, ApplicationWithoutNameIsAnnouncedUnderTheEntrysName) {
    publish([](agent::EngineOutputs& o) { o.blockedApps = {{"Chat.app:com.example.chat", "Work"}}; });
    agent_.workspace.setRunningApplications({application(10, "com.example.chat", "")});
    enforceAppBlocks(guardContext(state()));
    EXPECT_EQ(bodies(), std::vector<std::string>{blockedBody("Chat.app", "Chat.app", "an app", "Work")});
}

struct ProgramCase {
    std::string label;
    // folder picks whether the entry goes into blockedFolders or into blockedFiles.
    bool folder;
    std::string entry;
    std::vector<int> ended;  // in the order acted on: last application first
    std::vector<std::string> eventKeys;
};

TEST_F(AppBlocking, ProgramFileAndFolderEntriesMatchByNameAndByFolder) {
    const std::vector<ProgramCase> cases = {
        {"file name, any folder, any case", false, "RUNNER", {23, 21}, {"runner"}},
        {"backslashes left out", false, "Run\\ner", {23, 21}, {"runner"}},
        {"other name", false, "Runner3", {}, {}},
        {"empty file entry", false, "", {}, {}},
        {"file entry of backslashes", false, "\\\\", {}, {}},
        {"folder and its subfolders", true, "/Users/tester/Projects/Game", {24}, {"com.example.play"}},
        {"folder in another case", true, "/users/TESTER/tools", {22, 21}, {"runner", "runner2"}},
        {"folder written with a slash at the end", true, "/Users/tester/Tools/", {}, {}},
        {"relative folder", true, "Users/tester/Tools", {}, {}},
        {"empty folder entry", true, "", {}, {}},
        {"root folder", true, "/", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeAgent agent(Date::fromSecondsSince1970(kNow));
        shared::Settings settings;
        settings.settings.blockMode = "exit";
        agent.setSettings(settings);
        auto outputs = std::make_shared<agent::EngineOutputs>();
        (c.folder ? outputs->blockedFolders : outputs->blockedFiles) = {{c.entry, "Work"}};
        agent.state->outputs.publish(outputs);
        // Executables are placed under the canonicalised root, joined to relative paths, so the
        // folder entries written as system paths can be compared with them.
        auto under = [&](const std::string& path) { return (fs::weakly_canonical(agent.root.path()) / path).string(); };
        std::vector<RunningApplication> running(5);
        const std::vector<std::string> executables = {
            "Users/tester/Tools/Runner", "Users/tester/Tools/Runner2", "Users/tester/ToolsX/Runner",
            "Users/tester/Projects/Game/bin/Play", "Users/tester/Projects/Gamer/Play"};
        for (int i = 0; i < 5; ++i) {
            running[i].pid = 21 + i;
            running[i].executablePath = under(executables[i]);
            running[i].name = fs::path(executables[i]).filename().string();
        }
        // Only the program in Game has a bundle identifier, and its event key is that identifier
        // lowercased. The others are keyed by their lowercased file names.
        running[3].bundleIdentifier = "com.Example.Play";
        agent.workspace.setRunningApplications(running);

        enforceAppBlocks(guardContext(*agent.state));

        std::vector<Request> requests;
        for (int pid : c.ended) {
            auto quit = forceQuit(pid);
            requests.insert(requests.end(), quit.begin(), quit.end());
        }
        EXPECT_EQ(agent.workspace.requests(), requests);
        std::vector<std::string> keys;
        for (const auto& [key, times] : agent.state->usageAccumulators.take().blockedApps) keys.push_back(key);
        EXPECT_EQ(keys, c.eventKeys);
        // One notice is expected for each ended process.
        EXPECT_EQ(agent.notifier.posted().size(), c.ended.size());
    }
}

TEST_F(AppBlocking, ProgramAndFolderAnnouncementsNameWhatWasListed) {
    // A single program matching both a file entry and a folder entry is announced twice, once per
    // block. The file match shows the lowercased file name as both program and reason; the folder
    // match keeps the application's name and shows the lowercased folder.
    publish([](agent::EngineOutputs& o) {
        o.blockedFiles = {{"Runner", "Work"}};
        o.blockedFolders = {{"/Users/tester/Tools", "Focus"}};
    });
    agent_.workspace.setRunningApplications({application(21, "", "Runner", "/Users/tester/Tools/Runner")});
    enforceAppBlocks(guardContext(state()));
    EXPECT_EQ(bodies(), (std::vector<std::string>{
                            blockedBody("runner", "runner", "a binary file", "Work"),
                            blockedBody("Runner", "/users/tester/tools", "a folder", "Focus"),
                        }));
}

TEST_F(AppBlocking, MinimizeModeHidesAListedProgramOnlyWhileItIsInFront) {
    // Pid 21 is in front and matches both entries, so it is hidden twice. Pid 23 matches only the
    // file entry and, being in the background, gets nothing. Unlike an application off the active
    // space, a program here is still hidden rather than ended.
    setSettings([](shared::Settings& s) { s.settings.blockMode = "minimize"; });
    publish([](agent::EngineOutputs& o) {
        o.blockedFiles = {{"runner", "Work"}};
        o.blockedFolders = {{"/Users/tester/Tools", "Work"}};
    });
    auto front = application(21, "", "Runner", "/Users/tester/Tools/Runner");
    agent_.workspace.setRunningApplications({front, application(23, "", "Runner", "/Users/tester/Other/Runner")});
    agent_.workspace.setFrontmostApplication(front);
    state().notOnActiveSpace = true;
    enforceAppBlocks(guardContext(state()));
    EXPECT_EQ(agent_.workspace.requests(),
              (std::vector<Request>{request(Action::hide, 21), request(Action::hide, 21)}));
}

struct WhereHidingFailsCase {
    std::string label;
    // frontKnown false means the workspace cannot tell which application is in front; hideFails
    // makes hide requests fail.
    bool frontKnown;
    int front;  // the pid in front, 0 for none
    bool hideFails;
    std::vector<Request> requests;
    std::size_t announced;
};

// Minimize mode where nothing can be hidden: a match that stays in view is ended instead.
TEST_F(AppBlocking, MinimizeModeEndsWhatItCannotHide) {
    auto concat = [](std::vector<std::vector<Request>> parts) {
        std::vector<Request> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<WhereHidingFailsCase> cases = {
        {"front unknown: every match but Finder", false, 0, false,
         concat({forceQuit(21), forceQuit(11), forceQuit(10)}), 3},
        {"nothing in front", true, 0, false, {}, 0},
        {"application in front, hidden", true, 10, false, concat({hide(11), hide(10)}), 2},
        {"application in front, not hidden: only its process in front", true, 10, true,
         concat({hide(11), hide(10), forceQuit(10)}), 2},
        {"program in front, hidden", true, 21, false, hide(21), 1},
        {"program in front, not hidden", true, 21, true, concat({hide(21), forceQuit(21)}), 1},
        {"Finder in front, not hidden", true, 5, true, hide(5), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeAgent agent(Date::fromSecondsSince1970(kNow));
        shared::Settings settings;
        settings.settings.blockMode = "minimize";
        agent.setSettings(settings);
        auto outputs = std::make_shared<agent::EngineOutputs>();
        // Finder is listed too, to show it is spared in every case.
        outputs->blockedApps = {{"Chat.app:com.example.chat", "Work"}, {"Finder.app:com.apple.finder", "Work"}};
        outputs->blockedFiles = {{"runner", "Work"}};
        agent.state->outputs.publish(outputs);
        // Pid 11 shares Chat's identifier, so the one application entry matches two processes.
        const std::vector<RunningApplication> running = {
            application(5, "com.apple.finder", "Finder", "/System/Finder.app/Contents/MacOS/Finder"),
            application(10, "com.example.chat", "Chat", "/Applications/Chat.app/Contents/MacOS/Chat"),
            application(11, "com.example.chat", "Chat", "/Applications/Chat.app/Contents/MacOS/Chat Helper"),
            application(21, "", "Runner", "/Users/tester/Tools/Runner"),
        };
        agent.workspace.setRunningApplications(running);
        agent.workspace.setKnowsFrontmostApplication(c.frontKnown);
        for (const auto& app : running) {
            if (app.pid == c.front) agent.workspace.setFrontmostApplication(app);
        }
        // A failing hide is still recorded among the requests, which is why the expected lists
        // contain hides before the force quits.
        agent.workspace.setFails(Action::hide, c.hideFails);

        enforceAppBlocks(guardContext(*agent.state));

        EXPECT_EQ(agent.workspace.requests(), c.requests);
        EXPECT_EQ(agent.notifier.posted().size(), c.announced);
    }
}

// A case's own agent in minimize mode, with Chat listed in an enabled block, or Mail in its place.
void blockInMinimizeMode(testing::FakeAgent& agent, bool chatListed = true) {
    shared::Settings settings;
    settings.settings.blockMode = "minimize";
    agent.setSettings(settings);
    auto outputs = std::make_shared<agent::EngineOutputs>();
    // anyBlockEnabled is set and blockingNow is left at its default.
    outputs->anyBlockEnabled = true;
    outputs->blockedApps = {{chatListed ? "Chat.app:com.example.chat" : "Mail.app:com.example.mail", "Work"}};
    agent.state->outputs.publish(outputs);
}

struct HideCheckCase {
    std::string label;
    // staysInView makes the fake workspace leave the window visible after a hide.
    bool staysInView;
    bool askedAgainMeanwhile;  // in front at a pass one second after the first
    double secondsLater;       // of the later pass, after the first
    bool inFrontLater;
    bool listedLater;
    std::vector<Request> later;  // what the later pass asks
};

// A hide is the window manager's to carry out: a program it leaves in view stays in use.
TEST_F(AppBlocking, MinimizeModeEndsAProgramThatStaysInViewAfterItWasHidden) {
    // A hide that was carried out is repeated only if the app comes back to the front. A hide left
    // undone ends the app five seconds later, whether or not it is in front; at one second it is
    // too soon to check, so the app is only hidden again. With a second hide at +1, the pass at +2
    // still ends the app, so asking again does not push back the check from the first hide. An app
    // that is no longer listed is left alone.
    const std::vector<HideCheckCase> cases = {
        {"hidden, then in the background", false, false, 5, false, true, {}},
        {"hidden, then in front again", false, false, 5, true, true, hide(10)},
        {"in view, in the background", true, false, 5, false, true, forceQuit(10)},
        {"in view, still in front", true, false, 5, true, true, forceQuit(10)},
        {"in view, looked at too soon", true, false, 1, true, true, hide(10)},
        {"in view, asked again meanwhile", true, true, 2, false, true, forceQuit(10)},
        {"in view, no longer blocked", true, false, 5, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeAgent agent(Date::fromSecondsSince1970(kNow));
        auto publish = [&](bool listed) { blockInMinimizeMode(agent, listed); };
        publish(true);
        const auto chat = application(10, "com.example.chat", "Chat", "/Applications/Chat.app/Contents/MacOS/Chat");
        agent.workspace.setRunningApplications({chat});
        agent.workspace.setFrontmostApplication(chat);
        agent.workspace.setStaysInView(10, c.staysInView);
        enforceAppBlocks(guardContext(*agent.state));
        if (c.askedAgainMeanwhile) {
            agent.clock.advance(1);
            enforceAppBlocks(guardContext(*agent.state));
        }
        // Counts the requests made so far, so only the later pass's requests are compared with
        // c.later.
        const auto before = agent.workspace.requests().size();

        // The clock is set from kNow rather than advanced, so secondsLater counts from the first
        // pass even after the meanwhile pass moved the clock by one second.
        agent.clock.set(Date::fromSecondsSince1970(kNow + c.secondsLater));
        publish(c.listedLater);
        // nullopt leaves nothing in front.
        agent.workspace.setFrontmostApplication(c.inFrontLater ? std::optional(chat) : std::nullopt);
        enforceAppBlocks(guardContext(*agent.state));

        const auto requests = agent.workspace.requests();
        EXPECT_EQ(std::vector<Request>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()),
                  c.later);
    }
}

struct BroughtBackCase {
    std::string label;
    // These flags record whether the fake window manager iconified the program, and when;
    // atActivation is what the activation at t+3 is expected to ask.
    bool iconifiedBefore;               // by the window manager, before the request at t
    bool iconifiedAfter;                // carrying out the request at t, before the person brings it back
    std::vector<Request> atActivation;  // at t+3, in view and activated
};

// A hide at t, carried out or not, and the program in view and activated again at t+3, after its
// check was due and before a tick took it: only a request never carried out ends the program.
TEST_F(AppBlocking, MinimizeModeHidesAgainAProgramBroughtBackAfterItWasIconified) {
    const std::vector<BroughtBackCase> cases = {
        {"iconified, then brought back", false, true, hide(10)},
        {"left in view", false, false, forceQuit(10)},
        {"iconified only before the request", true, false, forceQuit(10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeAgent agent(Date::fromSecondsSince1970(kNow));
        blockInMinimizeMode(agent);
        const auto chat = application(10, "com.example.chat", "Chat", "/Applications/Chat.app/Contents/MacOS/Chat");
        agent.workspace.setRunningApplications({chat});
        agent.workspace.setFrontmostApplication(chat);
        if (c.iconifiedBefore) agent.workspace.iconify(10);
        agent.workspace.setStaysInView(10);
        // Sets the clock to kNow plus seconds, runs the pass and returns only the requests that
        // pass added.
        auto later = [&](double seconds, const std::function<void()>& pass) {
            const auto before = agent.workspace.requests().size();
            agent.clock.set(Date::fromSecondsSince1970(kNow + seconds));
            pass();
            const auto requests = agent.workspace.requests();
            return std::vector<Request>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
        };

        EXPECT_EQ(later(0, [&] { enforceAppBlocks(guardContext(*agent.state)); }), hide(10));
        if (c.iconifiedAfter) agent.workspace.iconify(10);
        agent.workspace.setStaysInView(10);
        EXPECT_EQ(later(3,
                        [&] {
                            // This pass comes from an activation event rather than from the
                            // periodic enforceAppBlocks.
                            handleAppActivation(guardContext(*agent.state),
                                                {platform::SystemEvent::applicationActivated, chat});
                        }),
                  c.atActivation);
        // In the other cases the activation already ended the program, so there is nothing further
        // to check.
        if (!c.iconifiedAfter) continue;
        // Brought back once is no pass for good: the request at t+3, left undone, still counts.
        EXPECT_EQ(later(6, [&] { enforceAppBlocks(guardContext(*agent.state)); }), forceQuit(10));
    }
}

TEST_F(AppBlocking, ApplicationInTwoBlocksIsActedOnAndAnnouncedForEach) {
    // The same entry in two blocks is acted on twice. The result is two force-quit pairs, two
    // notices each naming its own block, and two events at kNow under one key.
    publish([](agent::EngineOutputs& o) {
        o.blockedApps = {{"Chat.app:com.example.chat", "Work"}, {"Chat.app:com.example.chat", "Focus"}};
    });
    agent_.workspace.setRunningApplications({application(10, "com.example.chat", "Chat")});
    enforceAppBlocks(guardContext(state()));
    EXPECT_EQ(agent_.workspace.requests(),
              (std::vector<Request>{request(Action::terminate, 10), request(Action::forceTerminate, 10),
                                    request(Action::terminate, 10), request(Action::forceTerminate, 10)}));
    EXPECT_EQ(bodies(), (std::vector<std::string>{blockedBody("Chat", "Chat", "an app", "Work"),
                                                  blockedBody("Chat", "Chat", "an app", "Focus")}));
    EXPECT_EQ(state().usageAccumulators.take().blockedApps, (agent::BlockedApps{{"com.example.chat", {kNow, kNow}}}));
}

TEST_F(AppBlocking, DuringAPauseOnlyTheActivityMonitorGuardActs) {
    // While paused, the listed Chat and the file entry are left alone. The Activity Monitor guard
    // still force-quits pid 11 and posts its own notice despite notifyBlock being false, and no
    // block event is recorded.
    setSettings([](shared::Settings& s) {
        s.additional.paused = "2026,3,1,13,10,0";
        s.settings.blockTaskManager = "true";
        s.settings.notifyBlock = "false";
    });
    publish([](agent::EngineOutputs& o) {
        o.blockedApps = {{"Chat.app:com.example.chat", "Work"}};
        o.blockedFiles = {{"chat", "Work"}};
    });
    agent_.workspace.setRunningApplications({application(10, "com.example.chat", "Chat", "/Applications/chat"),
                                             application(11, "com.apple.ActivityMonitor", "Activity Monitor")});
    enforceAppBlocks(guardContext(state()));
    EXPECT_EQ(agent_.workspace.requests(), forceQuit(11));
    ASSERT_EQ(agent_.notifier.posted().size(), 1u);
    EXPECT_EQ(agent_.notifier.posted()[0].title, "Activity Monitor blocked!");
    EXPECT_TRUE(state().usageAccumulators.take().blockedApps.empty());
}

struct SettingsCase {
    std::string label;
    // An absent settings function means no settings document is loaded for the case.
    std::optional<std::function<void(shared::Settings&)>> settings;  // absent: no document loaded
    bool announced;
    bool recorded;
};

TEST_F(AppBlocking, AnnouncementsAndEventsFollowTheirSettings) {
    const std::vector<SettingsCase> cases = {
        {"both on", [](shared::Settings&) {}, true, true},
        {"announcements off", [](shared::Settings& s) { s.settings.notifyBlock = "false"; }, false, true},
        {"statistics off", [](shared::Settings& s) { s.settings.statsEnabled = "TRUE"; }, true, false},
        {"no settings", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeAgent agent(Date::fromSecondsSince1970(kNow));
        if (c.settings) {
            shared::Settings settings;
            settings.settings.blockMode = "exit";
            (*c.settings)(settings);
            agent.setSettings(settings);
        }
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->blockedApps = {{"Chat.app:com.example.chat", "Work"}};
        agent.state->outputs.publish(outputs);
        agent.workspace.setRunningApplications({application(10, "com.example.chat", "Chat")});
        enforceAppBlocks(guardContext(*agent.state));
        EXPECT_EQ(agent.workspace.requests(), forceQuit(10));
        EXPECT_EQ(agent.notifier.posted().size(), c.announced ? 1u : 0u);
        EXPECT_EQ(agent.state->usageAccumulators.take().blockedApps.size(), c.recorded ? 1u : 0u);
    }
}

TEST_F(AppBlocking, BlockEventTimeIsRoundedToTheNearestSecondHalvesUp) {
    // The event time is rounded to the nearest second: kNow + 0.5 is recorded as kNow + 1, and
    // kNow + 0.49 as kNow. The identifier is lowercased as the key.
    for (auto [now, recorded] : {std::pair{kNow + 0.5, kNow + 1}, std::pair{kNow + 0.49, kNow}}) {
        agent_.clock.set(Date::fromSecondsSince1970(now));
        stats::recordBlockedApp(stats::statsContext(state()), "Com.Example.CHAT");
        EXPECT_EQ(state().usageAccumulators.take().blockedApps, (agent::BlockedApps{{"com.example.chat", {recorded}}}));
    }
}

// Writes a saved-state plist for Finder's windows under the agent's home, which
// finderWindowFolders then reads.
class FinderWindows : public AppBlocking {
protected:
    void writeSavedState(const std::string& contents) { writeSavedState(agent_.paths, contents); }
    // The static overload takes paths, so per-case agents can write into their own home rather
    // than into agent_'s.
    static void writeSavedState(const platform::Paths& paths, const std::string& contents) {
        auto file = paths.home() / "Library/Saved Application State/com.apple.finder.savedState/windows.plist";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << contents;
    }

    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
    }

    static std::string windows(const std::vector<std::string>& urls) {
        std::string body = "<array>";
        for (const auto& url : urls) body += "<dict><key>NSRepresentedURL</key><string>" + url + "</string></dict>";
        // A window dictionary without NSRepresentedURL is appended after the listed URLs, to check
        // that such entries are skipped.
        body += "<dict><key>Other</key><string>file:///Users/tester/Games/</string></dict></array>";
        return plist(body);
    }
};

TEST_F(FinderWindows, SavedWindowFoldersAreDecodedAndLowerCased) {
    // With no saved-state file, the result is empty.
    EXPECT_TRUE(finderWindowFolders(state().platform.paths, state().platform.fileSystem).empty());
    // %20 becomes a space and the URL is lowercased. A URL with the invalid escape %ZZ is dropped
    // entirely, and %C3%89 is decoded as UTF-8 before lowercasing. A plist without an array of
    // dictionaries, or text that is not a plist, gives an empty list.
    writeSavedState(windows(
        {"file:///Users/tester/Games%20Old/", "file:///Users/tester/Bad%ZZ/", "file:///Users/tester/Caf%C3%89/"}));
    EXPECT_EQ(finderWindowFolders(state().platform.paths, state().platform.fileSystem),
              (std::vector<std::string>{"file:///users/tester/games old/", "file:///users/tester/café/"}));
    for (const auto& malformed : {plist("<dict/>"), plist("<array><string>x</string></array>"), std::string("junk")}) {
        writeSavedState(malformed);
        EXPECT_TRUE(finderWindowFolders(state().platform.paths, state().platform.fileSystem).empty()) << malformed;
    }
}

TEST_F(FinderWindows, FinderInFrontIsAskedToQuitForEachWindowInsideABlockedFolder) {
    // An empty Finder name still gets the requests and the events but no notices.
    for (const std::string name : {"Finder", ""}) {
        SCOPED_TRACE(name);
        testing::FakeAgent agent(Date::fromSecondsSince1970(kNow));
        agent.setSettings(settings_);
        // Games/ and Games/Subé/ lie inside the blocked folder, while "Games Old" is a sibling, so
        // two windows match.
        writeSavedState(agent.paths, windows({"file:///Users/tester/Games/", "file:///Users/tester/Games%20Old/",
                                              "file:///Users/tester/Games/Sub%C3%A9/"}));
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->blockedFolders = {{"/Users/tester/Games", "Work"}};
        agent.state->outputs.publish(outputs);
        agent.workspace.setFrontmostApplication(application(5, "com.apple.finder", name));

        enforceAppBlocks(guardContext(*agent.state));

        // Finder gets one plain terminate per matching window and never a forceTerminate.
        EXPECT_EQ(agent.workspace.requests(),
                  (std::vector<Request>{request(Action::terminate, 5), request(Action::terminate, 5)}));
        EXPECT_EQ(agent.state->usageAccumulators.take().blockedApps,
                  (agent::BlockedApps{{"com.apple.finder", {kNow, kNow}}}));
        std::vector<platform::FakeNotifier::Posted> posted;
        if (!name.empty()) {
            auto body = blockedBody("Finder", "/users/tester/games", "a folder", "Work");
            posted = {{"Application blocked!", body}, {"Application blocked!", body}};
        }
        EXPECT_EQ(agent.notifier.posted(), posted);
    }
}

TEST_F(FinderWindows, PausedOrNotInFrontFinderIsLeftAlone) {
    // The first pass has Finder running but not in front; the second has it in front but paused.
    // Neither pass may make any request.
    writeSavedState(windows({"file:///Users/tester/Games/"}));
    publish([](agent::EngineOutputs& o) { o.blockedFolders = {{"/Users/tester/Games", "Work"}}; });
    agent_.workspace.setRunningApplications({application(5, "com.apple.finder", "Finder")});
    enforceAppBlocks(guardContext(state()));
    setSettings([](shared::Settings& s) { s.additional.paused = "2026,3,1,13,10,0"; });
    agent_.workspace.setFrontmostApplication(application(5, "com.apple.finder", "Finder"));
    enforceAppBlocks(guardContext(state()));
    EXPECT_TRUE(agent_.workspace.requests().empty());
}

// Over the two passes, two process runs are recorded, and the second run carries kQuickLookPattern
// as its only argument.
TEST_F(AppBlocking, QuickLookIsEndedWithFinderInFrontWhileABlockIsBlocking) {
    setSettings([](shared::Settings& s) { s.settings.blockTaskManagerChrome = "true"; });
    agent_.workspace.setFrontmostApplication(application(5, "com.apple.finder", "Finder"));
    for (bool blocking : {false, true}) {
        publish([&](agent::EngineOutputs& o) { o.blockingNow = blocking; });
        enforceAppBlocks(guardContext(state()));
    }
    ASSERT_EQ(agent_.processes.runs().size(), 2u);
    EXPECT_EQ(agent_.processes.runs()[1].arguments, std::vector<std::string>{std::string(kQuickLookPattern)});
}

struct ActivationCase {
    std::string label;
    bool anyBlockEnabled;
    // settingsLoaded false leaves the agent without settings. An activated value, when given, is
    // the identifier of the activated application.
    bool settingsLoaded;
    std::optional<std::string> activated;  // absent: no application in the event
    bool enforced;
    bool quickLookEnded;
};

TEST_F(AppBlocking, ActivationEnforcesExceptForFinderWhichOnlyEndsQuickLook) {
    // Activating another listed app, with a block enabled and settings loaded, runs a full
    // enforcement. Activating Finder, whose identifier is matched without regard to case, only
    // ends Quick Look. With no block enabled, no settings, an empty identifier or no application
    // in the event, nothing happens.
    const std::vector<ActivationCase> cases = {
        {"another application", true, true, "com.example.chat", true, false},
        {"Finder", true, true, "com.Apple.Finder", false, true},
        {"no block enabled", false, true, "com.example.chat", false, false},
        {"no settings", true, false, "com.example.chat", false, false},
        {"no identifier", true, true, "", false, false},
        {"no application", true, true, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::FakeAgent agent;
        if (c.settingsLoaded) {
            shared::Settings settings;
            settings.settings.blockTaskManagerChrome = "true";
            agent.setSettings(settings);
        }
        auto outputs = std::make_shared<agent::EngineOutputs>();
        outputs->anyBlockEnabled = c.anyBlockEnabled;
        outputs->blockingNow = true;
        outputs->blockedApps = {{"Chat.app:com.example.chat", "Work"}};
        agent.state->outputs.publish(outputs);
        platform::SystemEventInfo event{platform::SystemEvent::applicationActivated, std::nullopt};
        if (c.activated) event.application = application(10, *c.activated, "App");

        handleAppActivation(guardContext(*agent.state), event);

        // Any workspace query is taken as the sign that a full enforcement pass ran.
        EXPECT_EQ(agent.workspace.queries() > 0, c.enforced);
        EXPECT_EQ(!agent.processes.runs().empty(), c.quickLookEnded);
    }
}

}  // namespace
}  // namespace stillmoor::enforcement
