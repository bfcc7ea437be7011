#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/settings_agent.h"
#include "tests/support/page_client.h"

// What a local process can do to the settings window's host without the user's help, and what the
// user's own page still gets meanwhile.
namespace stillmoor::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMegabyte = 1024 * 1024;
// How much the agent's peak memory may grow while it is sent hundreds of megabytes it must not keep.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kPeakMargin = 96 * kMegabyte;  // the sanitizers' own bookkeeping and quarantine
#else
constexpr std::size_t kPeakMargin = 32 * kMegabyte;
#endif
constexpr uid_t kNobody = 65534;

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The peak resident memory of process `pid` in bytes; 0 when it cannot be read.
std::size_t peakMemory(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

bool isAlive(int pid) { return ::kill(pid, 0) == 0; }

// Sends `head` then up to `bytes` of filler, as fast as the host takes it; stops when the host
// closes the connection.
void flood(int port, const std::string& head, std::size_t bytes) {
    RawConnection connection(port);
    if (!connection.send(head)) return;
    const std::string filler(kMegabyte, 'a');
    for (std::size_t sent = 0; sent < bytes; sent += filler.size()) {
        if (!connection.send(filler)) return;
    }
    connection.receiveAll(std::chrono::seconds(5));
}

// What a client of another account got: only a closed connection, or something else.
enum class ForeignOutcome { closedUnanswered = 0, answered = 1, leftOpen = 2, notPossible = 77 };

// In a forked child, which may only make system calls (the parent's other threads, and whatever
// locks they held, did not come along): sends `request` to the port and waits for the host's
// answer or close.
ForeignOutcome exchangeInChild(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return ForeignOutcome::notPossible;
    // The host may close before all is sent; that is what it should do.
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd wanted{fd, POLLIN, 0};
    if (::poll(&wanted, 1, 30000) <= 0) return ForeignOutcome::leftOpen;
    char byte = 0;
    return ::recv(fd, &byte, 1, 0) > 0 ? ForeignOutcome::answered : ForeignOutcome::closedUnanswered;
}

// Sends `request` from a process of the account `uid`: a fork that takes that account before it
// makes its socket, so the socket is that account's.
ForeignOutcome requestAsAccount(uid_t uid, int port, const std::string& request) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::getuid() != uid) {
            ::_exit(static_cast<int>(ForeignOutcome::notPossible));
        }
        ::_exit(static_cast<int>(exchangeInChild(port, request)));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return ForeignOutcome::notPossible;
    return static_cast<ForeignOutcome>(WEXITSTATUS(status));
}

// The agent with a block that is running and locked, and the page's address.
class SettingsHostTest : public SettingsAgentTest {
protected:
    void startLocked(std::map<std::string, std::string> extraEnvironment = {}) {
        shared::Settings settings;
        shared::Block work = shared::makeDefaultBlock();
        work.web = {"distraction.example"};
        settings.blocks["Work"] = work;
        ASSERT_NO_FATAL_FAILURE(startAgent(settings, std::move(extraEnvironment)));
        ASSERT_EQ(client({"-start", "Work", "-lock", "30"}).output, "\n");
        ASSERT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");
    }

    // The agent lives on and its locked block still holds.
    void expectBlockHolds() {
        EXPECT_TRUE(isAlive(agent->pid())) << agent->output();
        EXPECT_EQ(client({"-status", "Work"}).output, "Enabled\n\n");
        EXPECT_EQ(client({"-stop", "Work"}).output,
                  "Error: This block is locked and can't be stopped via command line.\n\n");
    }

    // A message request that would empty the document, as `page` would send it, with `headers`.
    std::string emptyingRequest(const PageAddress& address, const PageEventStream& page,
                                const std::string& headers) const {
        const std::string empty =
            R"({"blocks":{},"settings":{},"additional":{"paused":"false","updateAvailable":"false",)"
            R"("browserList":"","forceExtensionInstall":"false","win10":[],"users":[]}})";
        return requestText(address, "POST", address.path(page.messagePath("GetSettings")),
                           nlohmann::json{{"data", empty}}.dump(), "Origin: " + address.origin() + "\r\n" + headers);
    }
};

TEST_F(SettingsHostTest, TheClientPrintsThePageAddressWhenNoBrowserCanShowIt) {
    ASSERT_NO_FATAL_FAILURE(startLocked());
    const auto run = client({"-open-blocker"});
    const auto address = consolePageAddress();
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(run.output, address + "\n\n");
}

TEST_F(SettingsHostTest, AnEndlessRequestLineOrABodyWithoutALengthLeavesThePeakMemoryWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(startLocked());
    const auto address = PageAddress::parse(openPage());
    ASSERT_TRUE(address);
    ASSERT_EQ(getAsPage(*address, "index.html").status, 200);
    const auto before = peakMemory(agent->pid());
    ASSERT_GT(before, 0u);

    flood(address->port, "GET /" + address->token + "/", 300 * kMegabyte);
    flood(address->port,
          "POST " + address->path(".host/message/GetSettings") + " HTTP/1.1\r\nHost: " + address->authority() +
              "\r\nOrigin: " + address->origin() + "\r\n\r\n",
          300 * kMegabyte);

    ASSERT_EQ(getAsPage(*address, "index.html").status, 200);
    EXPECT_LE(peakMemory(agent->pid()), before + kPeakMargin) << "before: " << before;
    expectBlockHolds();
}

TEST_F(SettingsHostTest, AConnectionFromAnotherAccountIsClosedUnansweredAndChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a process of another account here";
    ASSERT_NO_FATAL_FAILURE(startLocked());
    const auto address = PageAddress::parse(openPage());
    ASSERT_TRUE(address);
    PageEventStream page(*address);
    ASSERT_TRUE(page.nextOfKind("hello"));
    const auto before = storedSettings(root.path());

    // Even with the token, which another account should never have.
    const auto outcome = requestAsAccount(kNobody, address->port, emptyingRequest(*address, page, ""));
    if (outcome == ForeignOutcome::notPossible) GTEST_SKIP() << "this machine allows no process of another account";
    EXPECT_EQ(outcome, ForeignOutcome::closedUnanswered);

    // The same request from the user's own account is taken, so the host listened all along.
    EXPECT_NE(client({"-list-blocks"}).output.find("Work"), std::string::npos);
    EXPECT_EQ(storedSettings(root.path()), before);
    EXPECT_EQ(rawExchange(address->port, emptyingRequest(*address, page, "")).status, 204);
}

TEST_F(SettingsHostTest, ThePageAnswersWhileSlowConnectionsAndEventStreamsAreHeldOpen) {
    ASSERT_NO_FATAL_FAILURE(startLocked());
    const auto address = PageAddress::parse(openPage());
    ASSERT_TRUE(address);

    // Each sends a byte of its request's head now and then, as slowly as keeps it alive.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 32; ++i) {
        slow.push_back(std::make_unique<RawConnection>(address->port));
        slow.back()->send("GET " + address->path("index.html") + " HTTP/1.1\r\nHost: " + address->authority() +
                          "\r\nX-Slow: ");
    }
    std::atomic<bool> dripping = true;
    std::thread drip([&] {
        while (dripping) {
            for (auto& connection : slow) connection->send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::vector<std::unique_ptr<PageEventStream>> streams;
    for (int i = 0; i < 40; ++i) streams.push_back(std::make_unique<PageEventStream>(*address));

    const auto page = getAsPage(*address, "index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    expectBlockHolds();
    dripping = false;
    drip.join();
}

TEST_F(SettingsHostTest, InAGraphicalSessionTheOpenerGetsAFileOnlyTheUserCanReadAndNeverTheToken) {
    // A stand-in for the desktop's opener that records what it was given.
    const auto tools = root.path() / "tools";
    const auto recorded = root.path() / "opener-arguments";
    fs::create_directories(tools);
    std::ofstream(tools / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << recorded.string() << ".new' && mv '"
                                      << recorded.string() << ".new' '" << recorded.string() << "'\n";
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    const auto runtime = root.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ASSERT_NO_FATAL_FAILURE(startLocked({{"WAYLAND_DISPLAY", "stillmoor-test"},
                                         {"XDG_RUNTIME_DIR", runtime.string()},
                                         {"PATH", tools.string() + ":" + (path ? path : "/usr/bin:/bin")}}));

    // A browser was asked to show the window: nothing for the client to print.
    EXPECT_EQ(client({"-open-blocker"}).output, "\n");
    ASSERT_TRUE(pollUntil([&] { return fs::exists(recorded); })) << agent->output();
    const auto arguments = fileText(recorded);
    const fs::path opened = arguments.substr(0, arguments.find('\n'));
    EXPECT_EQ(arguments, opened.string() + "\n");
    ASSERT_TRUE(opened.is_absolute()) << arguments;
    EXPECT_EQ(opened.parent_path(), runtime);
    EXPECT_EQ(agent->output().find("[workspace] open http"), std::string::npos) << agent->output();

    struct stat about {};
    ASSERT_EQ(::lstat(opened.c_str(), &about), 0);
    EXPECT_TRUE(S_ISREG(about.st_mode));
    EXPECT_EQ(about.st_mode & 07777, 0600u);
    EXPECT_EQ(about.st_uid, ::geteuid());
    // The file forwards the browser to the page, whose address holds the token.
    static const std::regex forward(R"(http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/index\.html)");
    std::smatch match;
    const auto page = fileText(opened);
    ASSERT_TRUE(std::regex_search(page, match, forward)) << page;
    const auto address = PageAddress::parse(match[0].str());
    ASSERT_TRUE(address);
    EXPECT_EQ(arguments.find(address->token), std::string::npos);

    // The browser's first request for the page takes the file away.
    EXPECT_EQ(getAsPage(*address, "index.html").status, 200);
    EXPECT_TRUE(pollUntil([&] { return !fs::exists(opened); }));
    expectBlockHolds();
}

}  // namespace
}  // namespace stillmoor::testing
