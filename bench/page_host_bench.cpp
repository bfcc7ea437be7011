// The page host's resident memory after a burst of the largest bodies the page may send (an import
// of a long list), each read as the agent's bridge reads a message; and the time and memory a
// large script takes on its way to a page.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/smoke.h"
#include "bench/statistics_fixture.h"
#include "platform/fake/fake_dispatch.h"
#include "platform/fake/fake_workspace.h"
#include "platform/page_host.h"
#include "tests/support/page_client.h"

namespace stillmoor::bench {
namespace {

// Posts `body` as the page posts a message to `target` and waits for the answer's status line.
bool postMessage(int port, const std::string& target, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    const std::string request =
        "POST " + target + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\nOrigin: http://" + authority +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    for (std::size_t sent = 0; answered && sent < request.size();) {
        const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        answered = n > 0;
        sent += answered ? static_cast<std::size_t>(n) : 0;
    }
    char reply[12] = {};
    answered = answered && ::recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply &&
               std::string(reply, sizeof reply) == "HTTP/1.1 204";
    ::close(fd);
    return answered;
}

// A folder of the temporary folder with a page and a runtime folder, as a host needs them; gone
// with the object.
struct PageRoot {
    PageRoot() {
        std::filesystem::create_directories(path / "web");
        std::filesystem::create_directories(path / "run");
        std::filesystem::permissions(path / "run", std::filesystem::perms::owner_all);
        std::ofstream(path / "web" / "index.html") << "<!doctype html><title>Page</title>";
    }
    ~PageRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    PageRoot(const PageRoot&) = delete;
    PageRoot& operator=(const PageRoot&) = delete;

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("stillmoor-page-bench-" + std::to_string(std::random_device{}()));
};

void BM_PageHostMemoryAfterLargeBodies(benchmark::State& state) {
    const PageRoot folder;
    const auto& root = folder.path;
    {
        platform::FakeSerialQueue main{"main"};
        platform::FakeWorkspace workspace;
        auto host = platform::startPageHost({main, workspace, platform::Paths(root, "bench"), root / "run"});
        if (!host) {
            state.SkipWithError("no host");
            return;
        }
        host->webView().setHandlers({"ImportList"}, {[] {},
                                                     [](const platform::ScriptMessage& message) {
                                                         benchmark::DoNotOptimize(nlohmann::json::parse(message.body));
                                                     },
                                                     [] {}, [] {}});
        host->webView().loadPage(root / "web" / "index.html");
        const auto address = testing::PageAddress::parse(host->address());
        if (!address) {
            state.SkipWithError("no address");
            return;
        }
        // The messages come from the window's page.
        testing::PageEventStream page(*address);
        if (!page.nextOfKind("hello")) {
            state.SkipWithError("no stream");
            return;
        }
        main.drain();
        const int port = address->port;
        const std::string target = address->path(page.messagePath("ImportList"));
        const std::size_t bodyBytes = fullOr<std::size_t>(platform::PageHostLimits{}.bodyBytes, 1 << 20);
        const std::string body = R"({"data":")" + std::string(bodyBytes - 64, 'a') + R"("})";

        const double start = residentMegabytes();
        for (auto _ : state) {
            for (int i = 0; i < fullOr(20, 1); ++i) {
                if (!postMessage(port, target, body)) state.SkipWithError("a body was refused");
                main.drain();
            }
        }
        state.counters["startMB"] = start;
        state.counters["afterMB"] = residentMegabytes();
        malloc_trim(0);
        state.counters["trimmedMB"] = residentMegabytes();
        std::fprintf(stderr, "arena stats:\n");
        malloc_stats();
    }
}
BENCHMARK(BM_PageHostMemoryAfterLargeBodies)->Iterations(1)->Unit(benchmark::kMillisecond);

// A script of range(0) MiB evaluated in a page that reads its event stream, as the answer to an
// import is: from the call until the page has the whole event.
void BM_PageHostSendsALargeScript(benchmark::State& state) {
    const PageRoot folder;
    const auto& root = folder.path;
    {
        platform::FakeSerialQueue main{"main"};
        platform::FakeWorkspace workspace;
        auto host = platform::startPageHost({main, workspace, platform::Paths(root, "bench"), root / "run"});
        if (host) host->webView().loadPage(root / "web" / "index.html");
        const auto address = host ? testing::PageAddress::parse(host->address()) : std::nullopt;
        if (!address) {
            state.SkipWithError("no host");
            return;
        }
        testing::PageEventStream page(*address);
        if (!page.nextOfKind("hello")) {
            state.SkipWithError("no stream");
            return;
        }
        main.drain();
        const auto size = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
        const std::string script = "x('" + std::string(size - 6, 'a') + "');";
        resetPeakMemory();
        const double start = residentMegabytes();
        for (auto _ : state) {
            host->webView().evaluate(script);
            if (!page.nextOfKind("evaluate")) state.SkipWithError("the script never came");
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
        state.counters["peakGrowthMB"] = peakMemoryMegabytes() - start;
    }
}
BENCHMARK(BM_PageHostSendsALargeScript)->Apply(sizes<1, 6, 16>)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillmoor::bench
