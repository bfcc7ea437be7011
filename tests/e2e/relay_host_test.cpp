#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/storage/database_files.h"
#include "app/storage/migrations.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "platform/fake/fake_clock.h"
#include "platform/processes.h"
#include "platform/read_limits.h"
#include "platform/session.h"
#include "relay/framing.h"
#include "relay/input_reader.h"
#include "relay/reply_envelope.h"
#include "shared/browsing_reports.h"
#include "shared/database_file_names.h"
#include "tests/e2e/agent_process.h"
#include "tests/support/child_process.h"
#include "tests/support/local_http_server.h"
#include "tests/support/named_pipes.h"
#include "tests/support/poll.h"
#include "tests/support/temp_root.h"

namespace stillmoor {
namespace {

std::string relayProgram(const std::string& name) { return std::string(STILLMOOR_BINARY_DIR "/relay/") + name; }

class RelayHostTest : public ::testing::Test {
protected:
    RelayHostTest() { setenv("STILLMOOR_ROOT", root_.path().c_str(), 1); }

    // The agent's files, made by the agent's storage code, holding `settings`.
    void installAgentFiles(const shared::Settings& settings) {
        root_.makeSharedFolder();
        storage::createAndOpenDatabases(context_);
        storage::createTables(context_);
        ASSERT_TRUE(databases_.browser.load());
        storage::migrateBrowserDatabase(context_, databases_.browser.load()->userVersion().value_or(-1));
        currentSettings_.replace(settings);
        ASSERT_TRUE(storage::saveSettings(context_).ok());
    }

    void placeFile(std::string_view path, const std::string& contents) {
        auto file = paths_.resolve(path);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << contents;
    }

    platform::RunResult runRelay(const std::string& name, const std::string& input) {
        auto result = platform::realProcesses().run(relayProgram(name), {}, input);
        EXPECT_TRUE(result) << name << " did not start";
        return result.value_or(platform::RunResult{});
    }

    std::map<std::string, double> secondsByDomain() {
        std::map<std::string, double> seconds;
        for (const auto& row : databases_.browser.load()->run("SELECT domain, seconds FROM stats").value()) {
            seconds[std::get<std::string>(row[0])] += std::get<double>(row[1]);
        }
        return seconds;
    }

    testing::TempRoot root_;
    platform::Paths paths_ = root_.paths();
    storage::Databases databases_;
    storage::CurrentSettings currentSettings_;
    std::ostringstream console_;
    class NoAlerts final : public platform::Alerts {
        int runModal(const platform::Alert&) override { return 0; }
    } alerts_;
    platform::FakeClock clock_{Date::fromSecondsSince1970(1772366400)};
    storage::StorageContext context_{
        paths_, platform::realFileSystem(), databases_, currentSettings_, alerts_, console_, clock_};
};

// The bodies of the frames the relay wrote; every byte must belong to a whole frame.
std::vector<std::string> frames(std::string_view output) {
    std::vector<std::string> bodies;
    while (!output.empty()) {
        EXPECT_GE(output.size(), 4u) << "partial header";
        if (output.size() < 4) break;
        std::size_t length = 0;
        for (int i = 3; i >= 0; --i) length = length * 256 + static_cast<unsigned char>(output[i]);
        EXPECT_GE(output.size() - 4, length) << "partial body";
        bodies.emplace_back(output.substr(4, length));
        output.remove_prefix(std::min(output.size(), 4 + length));
    }
    return bodies;
}

std::string frame(std::string_view body) { return relay::encodeFrame(body); }

shared::Settings workBlock() {
    shared::Settings settings;
    shared::Block block = shared::makeDefaultBlock();
    block.enabled = "true";
    block.startTime = "2024,3,1,0,0";
    block.web = {"example.com"};
    settings.blocks["Work"] = block;
    return settings;
}

TEST_F(RelayHostTest, GeckoRelaySendsTheReplyFirstAndRecordsBrowsingWhenItsInputCloses) {
    installAgentFiles(workBlock());
    auto result = runRelay("GeckoRelay", frame(R"("stats@Example.com")") + frame(R"("stats@example.com")"));
    EXPECT_EQ(result.exitStatus, 0);
    auto bodies = frames(result.output);
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies[0],
              R"({"version": "5", "paused": "false", "blockListInfo": {"blocks":{"Work":{"allowance":"",)"
              R"("allowanceRemaining":"","pomodoroPeriodRemaining":"","pomodoroPeriodState":"","lock":"none",)"
              R"("password":"","randomTextLength":"","lockTimeLeft":"","blockList":["example.com"],)"
              R"("exceptionList":[],"titleList":[],"allowanceUrlList":[],"allowanceTitleList":[]}}}, )"
              R"("statsEnabled": "true", "statsEnabledIncognito": "true", "statsStrict": "false", )"
              R"("blockEmbedded": "false", "blockSplit": "false", "blockCharity": "false", )"
              R"("blockInactive": "false", "forceAllowFile": "false", "ignoreIncognito": "false"})");
    auto rows = databases_.browser.load()->run("SELECT domain, seconds, user FROM stats").value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (shared::SqlRow{std::string("example.com"), 4.0, platform::currentLoginName()}));
}

// The website statistics table made again by another account: with a conflict rule that replaces
// rows (a write of 3 × 2 s for one site deleted another site's 6 s row), or an index whose
// expression ran inside every write. The relay writes nothing into such a table (the agent moves
// the file aside) and every row there stays.
struct OtherStatisticsTable {
    const char* what;
    std::string sql;
};

void PrintTo(const OtherStatisticsTable& table, std::ostream* out) { *out << table.what; }

class OtherStatisticsTableTest : public RelayHostTest, public ::testing::WithParamInterface<OtherStatisticsTable> {};

TEST_P(OtherStatisticsTableTest, TheRelayWritesNothingIntoItAndEveryRowStays) {
    installAgentFiles(workBlock());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(paths_.sharedFolder().append(shared::kBrowserDatabaseFile).c_str(), &other), SQLITE_OK);
    const std::string sql =
        GetParam().sql +
        "; INSERT INTO stats (date, domain, seconds, user) VALUES (1.0, 'other.example', 6.0, 'other')";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(other);

    const std::string report = frame(R"("stats@example.com")");
    const auto result = runRelay("GeckoRelay", report + report + report);

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(secondsByDomain(), (std::map<std::string, double>{{"other.example", 6.0}}));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, OtherStatisticsTableTest,
    ::testing::Values(
        OtherStatisticsTable{"a conflict rule replacing rows",
                             "ALTER TABLE stats RENAME TO old; CREATE TABLE stats (date REAL NOT NULL, domain TEXT NOT "
                             "NULL, seconds REAL NOT NULL, user TEXT NOT NULL, PRIMARY KEY (date, domain), UNIQUE "
                             "(seconds) ON CONFLICT REPLACE); DROP TABLE old"},
        OtherStatisticsTable{"an index running an expression",
                             "CREATE INDEX slow ON stats (domain) WHERE length(printf('%.*c', 1000, domain)) > 0"}));

// Another account wrote a settings row of 300 MB: a relay started then sent its first frame after
// 35 s, at 722 MB. One longer than any the agent stores is not read, whatever it holds: the relay
// sends the reply for no settings at once.
TEST_F(RelayHostTest, ASettingsRowLongerThanAnyTheAgentStoresIsNotRead) {
    installAgentFiles(workBlock());
    {
        // The block's document in plain form, readable were it read, with a user's name as long.
        auto other = shared::Database::open(paths_.sharedFolder() / shared::kAppDatabaseFile,
                                            shared::Database::Access::readWrite);
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(other.value()->run("PRAGMA synchronous = OFF").ok());
        const std::string document = shared::encodeSettings(workBlock()).value();
        const auto users = document.find(R"("users":[)") + 9;
        const auto updated =
            other.value()->run("UPDATE settings SET value = ?1 || hex(zeroblob(?2)) || ?3",
                               {document.substr(0, users) + "\"", std::int64_t{platform::read_limits::kSettingsRow / 2},
                                "\"" + document.substr(users)});
        ASSERT_TRUE(updated.ok()) << updated.reason().message;
        ASSERT_GT(std::get<std::int64_t>(*other.value()->run("SELECT length(value) FROM settings").scalar()),
                  std::int64_t{platform::read_limits::kSettingsRow});
    }

    const auto result = runRelay("GeckoRelay", "");

    EXPECT_EQ(result.exitStatus, 0);
    const auto bodies = frames(result.output);
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies[0], relay::noSettingsReply("false"));
}

TEST_F(RelayHostTest, InputFramesAreReadAsTheBrowserSendsThem) {
    installAgentFiles(workBlock());
    auto padded = [](std::string body, std::size_t length) {
        body.resize(length, ' ');
        return body;
    };
    struct Case {
        const char* name;
        std::string input;
        std::map<std::string, double> seconds;
    };
    std::string tooLong = std::string("\x80\x96\x98\x00", 4) + padded(frame(R"("stats@skipped.com")"), 10'000'000);
    for (const auto& [name, input, seconds] : {
             Case{"EmptyFrameThenAMessage", frame("") + frame(R"("stats@a.com")"), {{"a.com", 2}}},
             Case{"TenMillionBytesAreReadPast", tooLong + frame(R"("stats@b.com")"), {{"b.com", 2}}},
             Case{"JustUnderTenMillionBytesAreHandled", frame(padded(R"("stats@c.com")", 9'999'999)), {{"c.com", 2}}},
             Case{"InputEndsInAHeader", frame(R"("stats@d.com")") + std::string("\x05\x00", 2), {{"d.com", 2}}},
             Case{"InputEndsInABody",
                  frame(R"("stats@e.com")") + std::string("\x40\x00\x00\x00\"stats@x", 12),
                  {{"e.com", 2}}},
             Case{"InvalidUtf8IsDropped", frame("\"stats@bad\xff.com\"") + frame(R"("stats@f.com")"), {{"f.com", 2}}},
             Case{"NonAsciiBodies", frame(R"("stats@BÜCHER.de")") + frame(R"("stats@bücher.de")"), {{"bücher.de", 4}}},
         }) {
        ASSERT_TRUE(databases_.browser.load()->run("DELETE FROM stats").ok());
        auto result = runRelay("GeckoRelay", input);
        EXPECT_EQ(result.exitStatus, 0) << name;
        EXPECT_FALSE(frames(result.output).empty()) << name;
        EXPECT_EQ(secondsByDomain(), seconds) << name;
    }
}

// A relay started before the agent's files were there once ended at once with status 1, and its
// browser had no reply at all.
TEST_F(RelayHostTest, WithoutTheAgentsFilesTheRelaySendsTheReplyForNoSettingsAndMakesNoFile) {
    const auto folder = root_.makeSharedFolder();
    auto result = runRelay("GeckoRelay", frame(R"("stats@a.com")"));
    EXPECT_EQ(result.exitStatus, 0);
    const auto bodies = frames(result.output);
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies[0], relay::noSettingsReply("false"));
    // The files are the agent's to make, with its tables and a mode every account can write.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(RelayHostTest, EdgeAndChromeBuildsReportTheirPrivateModePolicy) {
    installAgentFiles(workBlock());
    auto policyList = [](const std::string& key) {
        return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>)" + key +
               "</key><integer>1</integer></dict></plist>";
    };
    placeFile("/Library/Managed Preferences/com.microsoft.edgemac.plist", policyList("InPrivateModeAvailability"));
    placeFile("/Library/Preferences/com.google.Chrome.plist", policyList("IncognitoModeAvailability"));
    for (const char* relay : {"CobaltRelay", "BlinkRelay", "GeckoRelay"}) {
        auto result = runRelay(relay, "");
        EXPECT_EQ(result.exitStatus, 0) << relay;
        auto bodies = frames(result.output);
        ASSERT_FALSE(bodies.empty()) << relay;
        auto reply = nlohmann::json::parse(bodies[0]);
        EXPECT_EQ(reply["ignoreIncognito"], std::string(relay) == "GeckoRelay" ? "false" : "true") << relay;
    }
}

// Commands that waited their turn behind four running clients were once dropped when the browser
// closed the connection right after sending them.
TEST_F(RelayHostTest, CommandsWaitingTheirTurnAreCarriedOutWhenTheInputClosesRightAfterThem) {
    installAgentFiles(workBlock());
    // The application records each command line and keeps running until the test lets it end.
    const auto log = root_.path() / "launches.log";
    const auto release = root_.path() / "release";
    const auto application = paths_.resolve("/Applications/Stillmoor Blocker.app/Contents/MacOS/Stillmoor Blocker");
    std::filesystem::create_directories(application.parent_path());
    std::ofstream(application) << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n"
                               << "for i in $(seq 600); do [ -e '" << release.string()
                               << "' ] && exit 0; sleep 0.1; done\n";
    std::filesystem::permissions(application, std::filesystem::perms::owner_all);

    std::string input;
    for (const char* command : {"start-block@A", "start-block@B", "start-block@C", "start-block@D", "start-block@E",
                                "start-delay-break@F", "start-random-text-unblock@G"}) {
        input += frame("\"" + std::string(command) + "\"");
    }
    auto result = runRelay("GeckoRelay", input);
    EXPECT_EQ(result.exitStatus, 0);
    auto launches = [&] {
        std::ifstream file(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::vector<std::string> expected = {"-start A",
                                               "-start B",
                                               "-start C",
                                               "-start D",
                                               "-start E",
                                               "-start-delay-break F",
                                               "-start-random-text-unblock G"};
    EXPECT_TRUE(testing::pollUntil([&] { return launches().size() >= expected.size(); })) << launches().size();
    std::ofstream(release).close();
    EXPECT_EQ(launches(), expected);
}

// A pipe; each end is closed once, by its owner or at the end.
struct PipeEnds {
    int read = -1;
    int write = -1;

    PipeEnds() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        read = ends[0];
        write = ends[1];
    }
    ~PipeEnds() {
        closeEnd(read);
        closeEnd(write);
    }
    PipeEnds(const PipeEnds&) = delete;
    PipeEnds& operator=(const PipeEnds&) = delete;

    static void closeEnd(int& end) {
        if (end >= 0) ::close(end);
        end = -1;
    }
};

// The peak resident memory of process `pid` in bytes; 0 when it cannot be read.
std::size_t residentPeak(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// Reads `size` bytes from `descriptor`; fewer when it ends or nothing comes for `patience`.
std::string readBytes(int descriptor, std::size_t size, std::chrono::milliseconds patience) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < size) {
        pollfd wait{descriptor, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(patience.count())) <= 0) break;
        const auto got = ::read(descriptor, buffer, std::min(sizeof buffer, size - bytes.size()));
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Writes all of `bytes` to a descriptor that does not block, unless nothing more is taken for
// `patience`; how many were taken.
std::size_t writeBytes(int descriptor, std::string_view bytes, std::chrono::milliseconds patience) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto taken = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (taken > 0) {
            written += static_cast<std::size_t>(taken);
            continue;
        }
        if (taken < 0 && errno != EAGAIN && errno != EINTR) break;
        pollfd wait{descriptor, POLLOUT, 0};
        if (::poll(&wait, 1, static_cast<int>(patience.count())) == 0) break;
    }
    return written;
}

// GeckoRelay (or `name`) under `root`, its standard input and output the pipes' ends that the test does not
// keep, as a browser starts it: the test writes to `input.write` and reads from `output.read`.
// `name` and `closed` (descriptors the relay starts without) as a browser may start it otherwise.
std::unique_ptr<testing::ChildProcess> startOnPipes(const std::filesystem::path& root, PipeEnds& input,
                                                    PipeEnds& output, const std::string& name = "GeckoRelay",
                                                    std::vector<int> closed = {}) {
    EXPECT_GE(input.read, 0);
    EXPECT_GE(output.read, 0);
    auto relay = std::make_unique<testing::ChildProcess>(
        relayProgram(name), std::vector<std::string>{},
        std::map<std::string, std::string>{{"STILLMOOR_ROOT", root.string()}}, root / (name + ".log"),
        std::filesystem::path{},
        testing::ChildExtras{.descriptors = {{input.read, STDIN_FILENO}, {output.write, STDOUT_FILENO}},
                             .closed = std::move(closed)});
    EXPECT_TRUE(relay->started());
    PipeEnds::closeEnd(input.read);
    PipeEnds::closeEnd(output.write);
    return relay;
}

// The length of the next frame on `descriptor`; absent when no header comes within kPatience.
std::optional<std::size_t> nextFrameLength(int descriptor) {
    const std::string header = readBytes(descriptor, 4, testing::kPatience);
    if (header.size() != 4) return std::nullopt;
    std::size_t length = 0;
    for (int i = 3; i >= 0; --i) length = length * 256 + static_cast<unsigned char>(header[i]);
    return length;
}

// A browser that stopped reading the relay's replies and kept sending 9.9 MB frames once had the
// relay keep every one of them: hundreds of megabytes, more with every frame.
TEST_F(RelayHostTest, ARelayWhoseBrowserStopsReadingKeepsOnlyAFewFramesInMemory) {
    // About a gigabyte.
    constexpr std::size_t kFramesOffered = 100;
    // What the relay may read ahead, with room for the sanitizers' shadow of it many times over.
    constexpr std::size_t kMostGrowth = 8 * relay::kMostBytesAhead;
    // A reply larger than the pipe, so that a browser that does not read it holds the relay's main
    // thread in its write.
    shared::Settings settings = workBlock();
    for (int i = 0; i < 8000; ++i) settings.blocks["Work"].web.push_back("site" + std::to_string(i) + ".example.com");
    installAgentFiles(settings);

    PipeEnds input;
    PipeEnds output;
    // Reads what the relay writes once the browser reads again; ends when the relay has gone.
    std::optional<std::jthread> reading;
    const auto started = startOnPipes(root_.path(), input, output);
    auto& relay = *started;
    ASSERT_EQ(::fcntl(input.write, F_SETFL, O_NONBLOCK), 0);

    // The first reply is read; the next, which a save of the settings brings at the relay's next
    // tick, fills the pipe and waits there. Unasked, the relay sends it only at the next minute.
    const auto length = nextFrameLength(output.read);
    ASSERT_TRUE(length);
    const int capacity = ::fcntl(output.read, F_GETPIPE_SZ);
    ASSERT_GT(*length, static_cast<std::size_t>(capacity));
    ASSERT_EQ(readBytes(output.read, *length, testing::kPatience).size(), *length);
    settings.blocks["Work"].web.push_back("saved.example.com");
    currentSettings_.replace(settings);
    ASSERT_TRUE(storage::saveSettings(context_).ok());
    ASSERT_TRUE(testing::pollUntil([&] {
        int waiting = 0;
        return ::ioctl(output.read, FIONREAD, &waiting) == 0 && waiting > capacity - 4096;
    }));
    const std::size_t before = residentPeak(relay.pid());
    ASSERT_GT(before, 0u);

    // Ignored by the relay (no host name is that long), as large as a frame may be.
    const std::string large = frame("\"stats@" + std::string(9'900'000, 'a') + "\"");
    std::size_t framesTaken = 0;
    std::size_t partTaken = 0;
    bool stalled = false;
    while (!stalled && framesTaken < kFramesOffered && residentPeak(relay.pid()) < before + kMostGrowth) {
        // Seconds without a byte taken: the relay has stopped reading.
        partTaken = writeBytes(input.write, large, std::chrono::seconds(3));
        stalled = partTaken < large.size();
        if (!stalled) {
            ++framesTaken;
            partTaken = 0;
        }
    }
    const std::size_t growth = residentPeak(relay.pid()) - before;
    EXPECT_TRUE(stalled) << framesTaken << " frames taken";
    EXPECT_LT(growth, kMostGrowth) << framesTaken << " frames taken";

    // Read again, the browser is served: the rest of the frame, one more message and the end of
    // its input are all handled.
    reading.emplace([&] { readBytes(output.read, std::string::npos, testing::kPatience); });
    EXPECT_EQ(writeBytes(input.write, std::string_view(large).substr(partTaken), testing::kPatience),
              large.size() - partTaken);
    const std::string last = frame(R"("stats@end.com")");
    EXPECT_EQ(writeBytes(input.write, last, testing::kPatience), last.size());
    PipeEnds::closeEnd(input.write);
    EXPECT_EQ(relay.waitForExit(testing::kPatience), 0);
    EXPECT_EQ(secondsByDomain(), (std::map<std::string, double>{{"end.com", 2}}));
}

// Reads the relay's replies until the block map of one satisfies `wanted`; false when none does
// within kPatience.
bool aReplyWhere(int descriptor, const std::function<bool(const nlohmann::json& blocks)>& wanted) {
    const auto end = std::chrono::steady_clock::now() + testing::kPatience;
    while (std::chrono::steady_clock::now() < end) {
        const auto length = nextFrameLength(descriptor);
        if (!length) return false;
        const auto reply = nlohmann::json::parse(readBytes(descriptor, *length, testing::kPatience), nullptr, false);
        if (reply.contains("blockListInfo") && reply["blockListInfo"].contains("blocks") &&
            wanted(reply["blockListInfo"]["blocks"]))
            return true;
    }
    return false;
}

// The same until one lists the block `name`.
bool aReplyLists(int descriptor, const std::string& name) {
    return aReplyWhere(descriptor, [&](const nlohmann::json& blocks) { return blocks.contains(name); });
}

// One frame of escaped quotes as long as a frame may be once held a relay for a quarter of an
// hour, its time growing with the square of the frame's length: a block started meanwhile did not
// reach the browser.
TEST_F(RelayHostTest, AFrameAsLongAsAnyMayBeHoldsUpNeitherTheRelayNorItsReplies) {
    installAgentFiles(workBlock());
    PipeEnds input;
    PipeEnds output;
    const auto relay = startOnPipes(root_.path(), input, output);
    ASSERT_EQ(::fcntl(input.write, F_SETFL, O_NONBLOCK), 0);
    ASSERT_TRUE(aReplyLists(output.read, "Work"));

    std::string quotes = "\"";
    while (quotes.size() + 3 <= relay::kLongestIncomingFrame) quotes += "\\\"";
    quotes += "\"";
    const std::string sent = frame(quotes) + frame(R"("stats@after.com")");
    ASSERT_EQ(writeBytes(input.write, sent, testing::kPatience), sent.size());
    auto started = workBlock();
    started.blocks["Later"] = started.blocks["Work"];
    currentSettings_.replace(started);
    ASSERT_TRUE(storage::saveSettings(context_).ok());
    EXPECT_TRUE(aReplyLists(output.read, "Later"));

    PipeEnds::closeEnd(input.write);
    EXPECT_EQ(relay->waitForExit(testing::kPatience), 0);
    EXPECT_EQ(secondsByDomain(), (std::map<std::string, double>{{"after.com", 2}}));
}

// A block made and started from the command line while the agent and a relay run: the relay, which
// holds the settings it read, reads them again once the agent has saved, and its next reply sends
// the block.
TEST_F(RelayHostTest, ABlockStartedFromTheCommandLineReachesTheRunningRelaysNextReply) {
    ASSERT_TRUE(testing::installRoot(root_.path()));
    const testing::RefusingPort noUpdateSite;
    const std::map<std::string, std::string> environment{{"STILLMOOR_ROOT", root_.path().string()},
                                                         {"STILLMOOR_UPDATE_URL", noUpdateSite.address()}};
    testing::ChildProcess agent(testing::blockerExecutable(), {"-agent"}, environment, root_.path() / "agent.log");
    ASSERT_TRUE(testing::pollUntil([&] { return agent.output().find(testing::kRunningLine) != std::string::npos; }))
        << agent.output();
    PipeEnds input;
    PipeEnds output;
    const auto relay = startOnPipes(root_.path(), input, output);
    ASSERT_TRUE(aReplyWhere(output.read, [](const nlohmann::json&) { return true; }));

    const auto client = [&](std::vector<std::string> arguments) {
        return testing::runProgram(testing::blockerExecutable(), arguments, environment, root_.path() / "client.log")
            .output;
    };
    EXPECT_EQ(client({"-add-block", "Work"}), "\n");
    EXPECT_EQ(client({"-add", "Work", "-web", "https://www.example.com"}), "\n");
    EXPECT_EQ(client({"-start", "Work"}), "\n");
    EXPECT_TRUE(aReplyWhere(output.read, [](const nlohmann::json& blocks) {
        return blocks.contains("Work") && blocks["Work"]["blockList"] == nlohmann::json::array({"example.com"});
    }));

    PipeEnds::closeEnd(input.write);
    EXPECT_EQ(relay->waitForExit(testing::kPatience), 0);
    ASSERT_TRUE(agent.signal(SIGTERM));
    EXPECT_EQ(agent.waitForExit(testing::kPatience), 0) << agent.output();
}

// A flood of distinct domains once grew a relay's memory by hundreds of megabytes until its next
// write, all of which it then wrote: what waits to be written is bounded, and the relay's log says
// that reports were dropped.
TEST_F(RelayHostTest, AFloodOfDistinctDomainsIsCountedOnlyAsFarAsWhatMayWaitToBeWritten) {
    // Three times what may wait to be written, in reports of about 2 kB.
    constexpr std::size_t kDomains = 3 * shared::kMostUnwrittenBrowsing / 2000;
    const std::string padding(2000, 'd');
    installAgentFiles(workBlock());
    PipeEnds input;
    PipeEnds output;
    const auto started = startOnPipes(root_.path(), input, output);
    auto& relay = *started;
    ASSERT_EQ(::fcntl(input.write, F_SETFL, O_NONBLOCK), 0);
    std::jthread reading([&] { readBytes(output.read, std::string::npos, testing::kPatience); });

    std::string flood;
    for (std::size_t i = 0; i < kDomains; ++i) flood += frame("\"stats@" + padding + std::to_string(i) + ".com\"");
    ASSERT_EQ(writeBytes(input.write, flood, testing::kPatience), flood.size());
    PipeEnds::closeEnd(input.write);
    EXPECT_EQ(relay.waitForExit(testing::kPatience), 0);

    // Each write (one a minute, and the last) stores at most what may wait: a minute begun
    // meanwhile is allowed for.
    const auto stored = secondsByDomain().size();
    EXPECT_GT(stored, 0u);
    EXPECT_LE(stored, 2 * shared::kMostUnwrittenBrowsing / shared::domainCountBytes(padding + ".com"));
    EXPECT_NE(relay.output().find("Reports of browsing are dropped"), std::string::npos) << relay.output();
}

// A named pipe in the place of "data-helper.db" once held the relay for good in its open: it sent
// nothing, and did not end when its browser closed the connection.
TEST_F(RelayHostTest, ANamedPipeInAStatisticsFilesPlaceHoldsNeitherTheBlockListNorTheEnd) {
    installAgentFiles(workBlock());
    const auto helper = paths_.sharedFolder() / shared::kHelperDatabaseFile;
    databases_.helper.store(nullptr);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(std::filesystem::path(helper) += suffix);
    testing::makeNamedPipe(helper);

    PipeEnds input;
    PipeEnds output;
    const auto relay = startOnPipes(root_.path(), input, output);

    const auto length = nextFrameLength(output.read);
    ASSERT_TRUE(length) << "no reply";
    const auto reply = nlohmann::json::parse(readBytes(output.read, *length, testing::kPatience));
    EXPECT_EQ(reply["blockListInfo"]["blocks"]["Work"]["blockList"], nlohmann::json::array({"example.com"}));

    PipeEnds::closeEnd(input.write);
    EXPECT_EQ(relay->waitForExit(testing::kPatience), 0);
}

// Started without a standard error, a relay once had SQLite open each database on that number,
// find it a standard one, put the null device there and refuse the whole open: it sent the reply
// for no settings, every second.
TEST_F(RelayHostTest, ARelayStartedWithoutAStandardErrorStillSendsTheBlockList) {
    installAgentFiles(workBlock());
    for (const std::string name : {"GeckoRelay", "CobaltRelay", "BlinkRelay"}) {
        PipeEnds input;
        PipeEnds output;
        const auto relay = startOnPipes(root_.path(), input, output, name, {STDERR_FILENO});

        const auto length = nextFrameLength(output.read);
        ASSERT_TRUE(length) << name << ": no reply";
        auto reply = nlohmann::json::parse(readBytes(output.read, *length, testing::kPatience));
        EXPECT_EQ(reply["blockListInfo"]["blocks"]["Work"]["blockList"], nlohmann::json::array({"example.com"}))
            << name;

        PipeEnds::closeEnd(input.write);
        EXPECT_EQ(relay->waitForExit(testing::kPatience), 0) << name;
    }
}

}  // namespace
}  // namespace stillmoor
