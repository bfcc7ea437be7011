#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/processes.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "safari-extension/extension_state.h"
#include "shared/block_list_info.h"
#include "shared/browsing_reports.h"
#include "shared/database.h"
#include "shared/settings.h"
#include "shared/shared_defaults_keys.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/poll.h"
#include "tests/support/printed_lines.h"
#include "tests/support/process_figures.h"
#include "tests/support/temp_root.h"

namespace stillmoor::testing {
namespace {

using Json = nlohmann::json;
namespace keys = shared::shared_defaults;

// Safari played by the host with the real plug-in, the one built or (with no `plugin` named) the one
// the installed application carries: the lines it printed.
std::vector<Json> playSafari(const std::vector<Json>& script, std::optional<std::string> plugin = APPEX_RELAY) {
    std::string input;
    for (const auto& line : script) input += line.dump() + "\n";
    std::vector<std::string> arguments;
    if (plugin) arguments.push_back(*plugin);
    auto run = platform::realProcesses().run(APPEX_HOST, arguments, input);
    EXPECT_TRUE(run && run->exitStatus == 0) << (run ? run->output : "not started");
    std::vector<Json> lines;
    std::istringstream output(run ? run->output : "");
    for (std::string line; std::getline(output, line);) lines.push_back(Json::parse(line));
    return lines;
}

// The agent running with a website block in an installed root, and Safari played by the host.
class AppexRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installRoot(root.path()));
        // The host and the plug-in find the suite under the root, as the agent does.
        setenv("STILLMOOR_ROOT", root.path().c_str(), 1);

        shared::Settings settings;
        settings.settings.statsEnabled = "true";
        shared::Block focus = shared::makeDefaultBlock();
        focus.enabled = "true";
        focus.startTime = "2020,1,1,0,0";
        focus.web = {"blocked.example"};
        settings.blocks["Focus"] = focus;
        shared::Block later = shared::makeDefaultBlock();
        later.web = {"later.example"};
        settings.blocks["Later"] = later;
        ASSERT_TRUE(storeSettings(root.path(), settings));

        agent = std::make_unique<ChildProcess>(
            blockerExecutable(), std::vector<std::string>{"-agent"},
            std::map<std::string, std::string>{{"STILLMOOR_ROOT", root.path().string()}}, root.path() / "agent.log");
        ASSERT_TRUE(agent->started());
        ASSERT_TRUE(pollUntil([&] { return agent->output().find(kRunningLine) != std::string::npos; }))
            << agent->output();
        suite = platform::openUserDefaults(root.paths(platform::currentLoginName()), platform::kAppGroupSuite);
        ASSERT_TRUE(suite);
    }

    // The agent's publisher has written the running block for the extension.
    bool publishedFocus() const {
        auto text = suite->string(keys::kBlockListInfoKey);
        if (!text) return false;
        auto blocks = shared::decodeBlockListInfo(*text);
        return blocks && blocks->contains("Focus") &&
               blocks->at("Focus").blockList == std::vector<std::string>{"blocked.example"};
    }

    // The websites the agent's publisher has written for the extension under `block`: none before
    // it wrote the block, and none while the block does not block.
    std::vector<std::string> publishedList(const std::string& block) const {
        auto text = suite->string(keys::kBlockListInfoKey);
        auto blocks = text ? shared::decodeBlockListInfo(*text) : std::nullopt;
        if (!blocks || !blocks->contains(block)) return {};
        return blocks->at(block).blockList;
    }

    std::filesystem::path suiteFile() const {
        return root.paths(platform::currentLoginName()).home() / "Library/Preferences" /
               (std::string(platform::kAppGroupSuite) + ".json");
    }

    // The suite's file as it stands: its values and, for each key, how many writes it took.
    Json suiteDocument() const {
        std::ifstream in(suiteFile(), std::ios::binary);
        return Json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), nullptr,
                           false);
    }

    std::uint64_t writesOf(std::string_view key) const {
        const auto document = suiteDocument();
        const auto revisions = document.is_object() ? document.value("revisions", Json::object()) : Json::object();
        return revisions.value(std::string(key), std::uint64_t{0});
    }

    // The file's inode, size, modification and change times.
    std::optional<std::tuple<ino_t, off_t, std::int64_t, std::int64_t>> suiteVersion() const {
        struct stat status {};
        if (::lstat(suiteFile().c_str(), &status) != 0) return std::nullopt;
        auto nanoseconds = [](const timespec& time) {
            return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
        };
        return std::tuple{status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
    }

    // Switches "blockCharity" on in the suite's file, as an editor that keeps the file does; false
    // when the file holds it switched off nowhere.
    // Written in place, as an editor that keeps the file does, and given `stamped` as its time
    // through the same opening: the agent may move a file it reads half-written aside at any moment.
    bool switchCharityOnByHand(std::optional<std::chrono::system_clock::time_point> stamped = std::nullopt) const {
        auto text = suiteDocument().dump();
        const std::string from = R"("blockCharity":"false")";
        const auto at = text.find(from);
        if (at == std::string::npos) return false;
        text.replace(at, from.size(), R"("blockCharity":"true")");
        const int fd = ::open(suiteFile().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (written && stamped) {
            const auto since = stamped->time_since_epoch();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
            const timespec time{seconds.count(), static_cast<long>((since - seconds) / std::chrono::nanoseconds(1))};
            const timespec times[2] = {time, time};
            written = ::futimens(fd, times) == 0;
        }
        ::close(fd);
        return written;
    }

    // Whether the suite's file stays as it is for a few of the agent's ticks.
    bool suiteStaysAsItIs() const {
        const auto version = suiteVersion();
        return version && !pollUntil([&] { return suiteVersion() != version; }, std::chrono::milliseconds(3500));
    }

    ProgramRun client(const std::vector<std::string>& arguments) const {
        return runProgram(blockerExecutable(), arguments, {{"STILLMOOR_ROOT", root.path().string()}},
                          root.path() / "client.log");
    }

    // The seconds the agent imported for `domain`, over every minute.
    std::optional<shared::SqlValue> secondsOn(std::string_view domain) {
        auto browser =
            shared::Database::open(root.paths().sharedFolder() / "data-browser.db", shared::Database::Access::readOnly);
        if (!browser) return std::nullopt;
        return browser.value()->run("SELECT SUM(seconds) FROM stats WHERE domain = ?", {std::string(domain)}).scalar();
    }

    TempRoot root;
    std::unique_ptr<ChildProcess> agent;
    std::unique_ptr<platform::UserDefaults> suite;
};

// The agent wrote its eight keys one by one every second, whole file each time, for as long as a
// block ran: it now writes the suite only when what it holds should change, in one write.
TEST_F(AppexRelayTest, TheSuiteIsWrittenOnlyWhenWhatItHoldsShouldChangeAndThenInOneWrite) {
    ASSERT_TRUE(pollUntil([&] { return publishedFocus(); })) << agent->output();
    EXPECT_TRUE(suiteStaysAsItIs()) << "nothing changed";

    const auto listWrites = writesOf(keys::kBlockListInfoKey);
    EXPECT_EQ(client({"-start", "Later"}).output, "\n");
    ASSERT_TRUE(pollUntil([&] { return publishedList("Later") == std::vector<std::string>{"later.example"}; }))
        << agent->output();
    EXPECT_TRUE(suiteStaysAsItIs());
    EXPECT_EQ(writesOf(keys::kBlockListInfoKey), listWrites + 1);
    EXPECT_EQ(writesOf(keys::kPausedKey), writesOf(keys::kBlockListInfoKey)) << "all keys in each write";
}

// What the agent publishes is put back when the file is removed or edited by hand.
TEST_F(AppexRelayTest, ASuiteRemovedOrEditedByHandIsPutRightAtTheNextTick) {
    ASSERT_TRUE(pollUntil([&] { return publishedFocus(); })) << agent->output();
    const auto published = suite->values(std::vector<std::string_view>{
        keys::kPausedKey, keys::kStatsEnabledKey, keys::kStatsEnabledIncognitoKey, keys::kStatsEnabledStrictKey,
        keys::kBlockEmbeddedKey, keys::kBlockCharityKey, keys::kBlockInactiveKey, keys::kBlockListInfoKey});
    auto publishedAgain = [&] {
        const auto document = suiteDocument();
        if (!document.is_object() || !document.contains("values")) return false;
        const auto& values = document["values"];
        const std::string_view order[] = {keys::kPausedKey,
                                          keys::kStatsEnabledKey,
                                          keys::kStatsEnabledIncognitoKey,
                                          keys::kStatsEnabledStrictKey,
                                          keys::kBlockEmbeddedKey,
                                          keys::kBlockCharityKey,
                                          keys::kBlockInactiveKey,
                                          keys::kBlockListInfoKey};
        for (std::size_t i = 0; i < std::size(order); ++i) {
            auto it = values.find(std::string(order[i]));
            if (it == values.end() || !published[i] || *it != *published[i]) return false;
        }
        return true;
    };

    std::filesystem::remove(suiteFile());
    EXPECT_TRUE(pollUntil(publishedAgain)) << "removed";

    // Edited in place, as an editor that keeps the file does, once the agent has looked at it for a
    // while.
    EXPECT_TRUE(suiteStaysAsItIs());
    ASSERT_TRUE(switchCharityOnByHand()) << suiteDocument().dump();
    EXPECT_EQ(suite->string(keys::kBlockCharityKey), "true");
    EXPECT_TRUE(pollUntil(publishedAgain)) << "edited";
}

// A suite whose modification time lies ahead of the clock (a clock set back, a file restored with
// its times) was read whole at every look, each second and more, for as long as the clock was
// behind.
TEST_F(AppexRelayTest, ASuiteWhoseTimeIsAheadIsLeftUnreadOnceSeenAndAnEditByHandIsStillPutRight) {
    ASSERT_TRUE(pollUntil([&] { return publishedFocus(); })) << agent->output();
    // A key of nobody's, large enough that each read of the file shows in what the agent reads.
    ASSERT_TRUE(suite->set("padding", std::string(2 << 20, 'x')));
    const auto ahead = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
    std::filesystem::last_write_time(suiteFile(), ahead);
    const auto fileSize = std::filesystem::file_size(suiteFile());
    // Less than the file read over a few of the agent's ticks.
    auto rests = [&] {
        const auto before = bytesRead(agent->pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return bytesRead(agent->pid()) - before < fileSize;
    };
    EXPECT_TRUE(pollUntil(rests)) << "read again and again";

    // Edited by hand and given its time ahead back.
    ASSERT_TRUE(switchCharityOnByHand(std::chrono::system_clock::now() + std::chrono::hours(1)))
        << suiteDocument().dump();
    EXPECT_TRUE(pollUntil([&] {
        const auto document = suiteDocument();
        return document.is_object() && document.value("values", Json::object()).value("blockCharity", "") == "false";
    })) << "edited";
}

TEST_F(AppexRelayTest, SafariPagesAreAnsweredFromThePublishedBlockAndTheirCountsReachTheStatistics) {
    ASSERT_TRUE(pollUntil([&] { return publishedFocus(); })) << agent->output();
    const auto listWrites = writesOf(keys::kBlockListInfoKey);
    auto lines = playSafari({
        {{"page", "tab"}},
        {{"send", "url@1@1@https://www.Blocked.example/news"}, {"page", "tab"}},
        {{"send", "url@1@1@https://unrelated.example/"}, {"page", "tab"}},
        {{"send", "stats@blocked.example"}, {"page", "tab"}},
        {{"send", "stats@blocked.example"}, {"page", "tab"}},
        {{"send", "tabClose@"}, {"page", "tab"}},
        // Hand-overs again and again while the agent imports every second.
        {{"repeatFor", 4.0}, {"page", "tab"}, {"messages", {"stats@busy.example", "tabClose@"}}},
    });
    std::vector<std::string> verdicts;
    double rounds = 0;
    for (const auto& line : lines) {
        if (line.contains("userInfo")) verdicts.push_back(line["userInfo"]["response"]);
        if (line.contains("repeated")) rounds = line["repeated"];
    }
    EXPECT_EQ(verdicts, (std::vector<std::string>{
                            R"({"blockId":"Focus","rule":"blocked.example","url":"https://www.blocked.example/news"})",
                            "false"}));
    ASSERT_GT(rounds, 0);

    EXPECT_TRUE(pollUntil([&] { return secondsOn("blocked.example") == shared::SqlValue{4.0}; })) << agent->output();
    // Every hand-over merged with what the agent had not taken yet: nothing lost, nothing twice.
    EXPECT_TRUE(pollUntil([&] { return secondsOn("busy.example") == shared::SqlValue{2.0 * rounds}; }))
        << rounds << " rounds";
    auto browser =
        shared::Database::open(root.paths().sharedFolder() / "data-browser.db", shared::Database::Access::readOnly);
    ASSERT_TRUE(browser.ok()) << browser.reason();
    EXPECT_TRUE(pollUntil([&] {
        return browser.value()
                   ->run("SELECT COUNT(*) FROM statsBlocked WHERE domain = ?",
                         {std::string("www.blocked.example/news")})
                   .scalar() == shared::SqlValue{std::int64_t{1}};
    }));
    // The counts came and went beside the published block, which no write of them touched.
    EXPECT_TRUE(publishedFocus());
    EXPECT_EQ(writesOf(keys::kBlockListInfoKey), listWrites);
}

// Safari finds the extension in the application the installer put under the root, and that plug-in
// answers from what the agent of the root publishes.
TEST_F(AppexRelayTest, TheSafariStandInReachesTheExtensionInstalledInTheApplicationBundle) {
    const auto installed =
        root.path() / "Applications/Stillmoor Blocker.app/Contents/PlugIns/AppexRelay.appex/Contents/MacOS/AppexRelay";
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(installed, APPEX_RELAY, error)) << error.message();
    ASSERT_TRUE(pollUntil([&] { return publishedFocus(); })) << agent->output();
    std::vector<std::string> verdicts;
    for (const auto& line : playSafari(
             {{{"page", "tab"}}, {{"send", "url@1@1@https://blocked.example/"}, {"page", "tab"}}}, std::nullopt)) {
        if (line.contains("userInfo")) verdicts.push_back(line["userInfo"]["response"]);
    }
    EXPECT_EQ(
        verdicts,
        (std::vector<std::string>{R"({"blockId":"Focus","rule":"blocked.example","url":"https://blocked.example/"})"}));

    // A root without the application has no extension to load, and the stand-in says where it looked.
    TempRoot empty;
    auto run = runProgram(APPEX_HOST, {}, {{"STILLMOOR_ROOT", empty.path().string()}}, empty.path() / "host.log");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("appex_host: no Safari extension installed at " + empty.path().string() +
                              "/Applications/Stillmoor Blocker.app/Contents/PlugIns/AppexRelay.appex"),
              std::string::npos)
        << run.output;
}

// A flood of distinct page keys once grew the extension's counts without end until their hand-over:
// a hand-over holds at most what may wait to be handed over.
TEST(AppexRelayFlood, AFloodOfPageReportsIsHandedOverOnlyAsFarAsWhatMayWait) {
    // Page keys as long as any may be, numbered: more than a hand-over holds.
    const std::string padding(shared::kLongestReportedDomain - 4, 'p');
    const std::size_t fit = shared::kMostUnwrittenBrowsing / shared::domainCountBytes("1000" + padding);
    std::string script = "{\"page\": \"tab\"}\n";
    for (std::size_t i = 1000; i < 1000 + fit + 10; ++i)
        script += "{\"send\": \"stats@" + std::to_string(i) + padding + "\", \"page\": \"tab\"}\n";
    script += "{\"send\": \"tabClose@\", \"page\": \"tab\"}\n";
    auto minute = [] { return std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now()); };
    // A minute begun during a play hands over once more, and then every report may fit: such a play
    // is made again.
    for (int play = 1;; ++play) {
        TempRoot root;
        setenv("STILLMOOR_ROOT", root.path().c_str(), 1);
        const auto firstMinute = minute();
        const auto run = platform::realProcesses().run(APPEX_HOST, {APPEX_RELAY}, script);
        ASSERT_TRUE(run && run->exitStatus == 0);
        // One at the tab's close, and one on each minute begun meanwhile.
        const auto handOvers = static_cast<std::size_t>((minute() - firstMinute).count()) + 1;
        if (handOvers > 1 && play < 3) continue;

        auto suite = platform::openUserDefaults(root.paths(platform::currentLoginName()), platform::kAppGroupSuite);
        ASSERT_TRUE(suite);
        const auto counts = suite->value(keys::kSafariStatsKey);
        ASSERT_TRUE(counts && counts->is_object());
        EXPECT_GE(counts->size(), fit);
        EXPECT_LE(counts->size(), handOvers * fit);
        return;
    }
}

// Safari played by the host with the plug-in just built, the script read from a file as a whole:
// what it printed, its log included.
std::string playSafariLogged(const TempRoot& root, const std::string& script, const std::string& name) {
    const auto scriptFile = root.path() / (name + ".script");
    std::ofstream(scriptFile) << script;
    const int input = ::open(scriptFile.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(input, 0);
    ChildProcess host(APPEX_HOST, {APPEX_RELAY}, {{"STILLMOOR_ROOT", root.path().string()}},
                      root.path() / (name + ".log"), {}, ChildExtras{.descriptors = {{input, STDIN_FILENO}}});
    ::close(input);
    EXPECT_EQ(host.waitForExit(kPatience * 4), 0) << name;
    return host.output();
}

// Floods of page reports while no agent took the counts once grew the suite past what is read of it;
// the next write moved it aside with the block list the agent had published, and a Safari started
// then blocked nothing.
TEST(AppexRelayFlood, FloodsWithNoAgentLeaveTheSuiteReadableAndItsBlockListInForce) {
    TempRoot root;
    ASSERT_TRUE(installRoot(root.path()));
    setenv("STILLMOOR_ROOT", root.path().c_str(), 1);
    auto suite = platform::openUserDefaults(root.paths(platform::currentLoginName()), platform::kAppGroupSuite);
    ASSERT_TRUE(suite);
    shared::BlockInfo focus;
    focus.blockList = {"blocked.example"};
    const auto published = shared::encodeBlockListInfo({{"Focus", focus}});
    ASSERT_TRUE(published);
    ASSERT_TRUE(suite->set(keys::kBlockListInfoKey, *published));

    // Each flood fills what may wait to be handed over twice, each time handed over by a closed tab,
    // with page keys never reported before, as long as any may be and each character of them stored
    // as six, "\u0001" in the suite as in the script.
    std::string storedPadding;
    for (std::size_t i = 6; i < shared::kLongestReportedDomain; ++i) storedPadding += "\\u0001";
    const std::size_t fit = shared::kMostUnwrittenBrowsing / shared::domainCountBytes("100000" + storedPadding);
    std::size_t next = 100000;
    for (int flood = 1; flood <= 3; ++flood) {
        std::string script = "{\"page\": \"tab\"}\n";
        for (int fill = 0; fill < 2; ++fill) {
            for (std::size_t i = 0; i < fit; ++i) {
                script += "{\"send\": \"stats@" + std::to_string(next++) + storedPadding + "\", \"page\": \"tab\"}\n";
            }
            script += "{\"send\": \"url@1@1@https://blocked.example/\", \"page\": \"tab\"}\n";
            script += "{\"send\": \"tabClose@\", \"page\": \"tab\"}\n";
        }
        const auto output = playSafariLogged(root, script, "flood-" + std::to_string(flood));
        // Every hand-over after the first found the suite full: said once by each Safari.
        EXPECT_EQ(timesPrinted(output, appex::kHandOverFullLine), 1u) << "flood " << flood;
    }

    EXPECT_EQ(suite->string(keys::kBlockListInfoKey), published);
    const auto counts = suite->value(keys::kSafariStatsKey);
    ASSERT_TRUE(counts && counts->is_object());
    EXPECT_LE(counts->size(), fit);
    for (const auto& entry :
         std::filesystem::directory_iterator(root.paths(platform::currentLoginName()).home() / "Library/Preferences"))
        EXPECT_EQ(entry.path().filename().string().find(".unreadable-"), std::string::npos) << entry.path();

    std::vector<std::string> verdicts;
    for (const auto& line :
         playSafari({{{"page", "tab"}}, {{"send", "url@1@1@https://blocked.example/"}, {"page", "tab"}}})) {
        if (line.contains("userInfo")) verdicts.push_back(line["userInfo"]["response"]);
    }
    EXPECT_EQ(
        verdicts,
        (std::vector<std::string>{R"({"blockId":"Focus","rule":"blocked.example","url":"https://blocked.example/"})"}));
}

// Block lists published in the suite as the agent writes them, and pages checked by the plug-in.
class AppexVerdictTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installRoot(root.path()));
        setenv("STILLMOOR_ROOT", root.path().c_str(), 1);
        suite = platform::openUserDefaults(root.paths(platform::currentLoginName()), platform::kAppGroupSuite);
        ASSERT_TRUE(suite);
    }

    void publish(const std::map<std::string, std::vector<std::string>>& blockLists) {
        shared::BlockListInfo blocks;
        for (const auto& [name, entries] : blockLists) {
            shared::BlockInfo info;
            info.blockList = entries;
            blocks[name] = std::move(info);
        }
        auto text = shared::encodeBlockListInfo(blocks);
        ASSERT_TRUE(text);
        EXPECT_TRUE(suite->set(keys::kBlockListInfoKey, *text));
    }

    // The rule that blocked each address, or "false".
    std::vector<std::string> verdicts(const std::vector<std::string>& addresses) {
        std::vector<Json> script = {{{"page", "tab"}}};
        for (const auto& address : addresses) script.push_back({{"send", "url@1@1@" + address}, {"page", "tab"}});
        std::vector<std::string> rules;
        for (const auto& line : playSafari(script)) {
            if (!line.contains("userInfo")) continue;
            const std::string response = line["userInfo"]["response"];
            const Json verdict = Json::parse(response, nullptr, false);
            rules.push_back(verdict.is_object() ? std::string(verdict["rule"]) : response);
        }
        return rules;
    }

    TempRoot root;
    std::unique_ptr<platform::UserDefaults> suite;
};

std::string casinoAddress(std::string_view start, int words) {
    std::string address(start);
    for (int i = 0; i < words; ++i) address += "casino";
    return address;
}

// A long query once made the rule's match give up, and the page was let through.
TEST_F(AppexVerdictTest, LongAddressesAreBlockedHoweverLongTheirMatchTakes) {
    publish({{"Casino", {"*casino*bonus*"}}});
    std::vector<std::string> addresses;
    for (int words : {100, 500, 2'000, 20'000})
        addresses.push_back(casinoAddress("https://x.org/casino-bonus?ref=", words));
    addresses.push_back(casinoAddress("https://x.org/casino?ref=", 20'000));
    EXPECT_EQ(verdicts(addresses), (std::vector<std::string>{"*casino*bonus*", "*casino*bonus*", "*casino*bonus*",
                                                             "*casino*bonus*", "false"}));
}

// The host was the text before the first "/", user name and port included, and a rule in Unicode
// never met the "xn--" form browsers report.
TEST_F(AppexVerdictTest, HostsAreMatchedWithoutUserNameAndPortAndInUnicode) {
    publish({{"Sites",
              {"example.com",
               "b\xC3\xBC"
               "cher.de"}}});
    EXPECT_EQ(verdicts({"http://example.com/", "http://a@example.com/", "http://allowed.org@example.com/",
                        "http://example.com:8080/", "https://u:p@www.example.com:8443/inbox",
                        "https://xn--bcher-kva.de/", "http://example.com@allowed.org/", "https://unrelated.example/"}),
              (std::vector<std::string>{"example.com", "example.com", "example.com", "example.com", "example.com",
                                        "b\xC3\xBC"
                                        "cher.de",
                                        "false", "false"}));
}

// An entry that does not compile once let every page through.
TEST_F(AppexVerdictTest, AnEntryThatDoesNotCompileLetsNoOtherRuleDown) {
    publish({{"A", {"broken\\", "a.example"}}, {"B", {"example.com"}}});
    EXPECT_EQ(verdicts({"https://example.com/", "https://a.example/x", "https://unrelated.example/"}),
              (std::vector<std::string>{"example.com", "a.example", "false"}));
}

}  // namespace
}  // namespace stillmoor::testing
