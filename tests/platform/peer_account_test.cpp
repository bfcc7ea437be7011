/*
 * Tests loopbackPeerAccount, which is given the client port and the server port of a loopback TCP
 * connection and yields the account that owns the client end, or nothing. A Listener binds to port
 * zero on the loopback address so that the kernel picks a free port. It reads that port back,
 * accepts one connection and reports the port the client came from. Those two ports are then
 * looked up in three cases: this process's own connection, a client that has already closed, and,
 * for root only, a forked child that has switched to the nobody account.
 */
#include "platform/linux/peer_account.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/descriptor.h"

namespace stillmoor::platform {
namespace {

// The uid and gid the forked child switches to before it connects, and the account its connection
// is expected to belong to.
constexpr unsigned kNobody = 65534;

// A listening socket on the loopback address, at a free port.
class Listener {
public:
    // The port stays zero, so bind takes any free one; if socket fails, bind on -1 fails too and
    // ready_ stays false.
    Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address_;
        // The steps run in order and stop at the first failure; getsockname writes the chosen port
        // back into address_, which port() and connectTo then use.
        ready_ = ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0 &&
                 ::listen(socket_.get(), 4) == 0 &&
                 ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address_), &length) == 0;
    }

    bool ready() const { return ready_; }
    std::uint16_t port() const { return ntohs(address_.sin_port); }
    const sockaddr_in& address() const { return address_; }

    // The next connection, and the port it comes from; none within a minute leaves both empty.
    std::pair<std::unique_ptr<Descriptor>, std::uint16_t> accept() {
        pollfd waiting{socket_.get(), POLLIN, 0};
        // A poll error is treated like a timeout; the test at the end of the file checks valid()
        // before it uses the descriptor.
        if (::poll(&waiting, 1, 60000) <= 0) return {std::make_unique<Descriptor>(), 0};
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        auto accepted =
            std::make_unique<Descriptor>(::accept(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &length));
        return {std::move(accepted), ntohs(peer.sin_port)};
    }

private:
    Descriptor socket_;
    sockaddr_in address_{};
    bool ready_ = false;
};

// Returns a connected descriptor that the caller owns, or -1; if socket itself fails, its -1 is
// returned without a connect.
int connectTo(const Listener& listener) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&listener.address()), sizeof(sockaddr_in)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(PeerAccount, AConnectionOfThisProcessIsThisAccounts) {
    Listener listener;
    ASSERT_TRUE(listener.ready());
    Descriptor client(connectTo(listener));
    ASSERT_TRUE(client.valid());
    auto [accepted, peerPort] = listener.accept();
    // The client end belongs to this process, so its effective uid is the expected account.
    EXPECT_EQ(loopbackPeerAccount(peerPort, listener.port()), ::geteuid());
    // No client comes from a port nobody connected from.
    EXPECT_EQ(loopbackPeerAccount(peerPort == 1 ? 2 : 1, listener.port()), std::nullopt);
}

TEST(PeerAccount, AClientThatClosedItsEndHasNoAccountLeft) {
    Listener listener;
    ASSERT_TRUE(listener.ready());
    Descriptor client(connectTo(listener));
    ASSERT_TRUE(client.valid());
    auto [accepted, peerPort] = listener.accept();
    // Only the client end is closed; the accepted server end stays open, yet the lookup must find
    // no account.
    client.close();
    EXPECT_EQ(loopbackPeerAccount(peerPort, listener.port()), std::nullopt);
}

TEST(PeerAccount, AConnectionOfAnotherAccountIsThatAccounts) {
    // Without root the child cannot drop to another account, so the test cannot run.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a process of another account here";
    Listener listener;
    ASSERT_TRUE(listener.ready());
    // The child blocks reading this pipe, so its connection stays open until the parent closes the
    // write end.
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls here: the test's other threads did not come along.
        ::close(release[1]);
        // Supplementary groups go first and the gid before the uid, because once the uid is nobody
        // the gid can no longer be changed; exit code 77 tells the parent to skip.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(77);
        if (connectTo(listener) < 0) ::_exit(1);
        char byte = 0;
        ::read(release[0], &byte, 1);  // holds the connection until the test has looked
        ::_exit(0);
    }
    ::close(release[0]);
    // A failed fork returns -1 and stops the test here, after the read end is closed.
    ASSERT_GT(child, 0);
    auto [accepted, peerPort] = listener.accept();
    // The lookup runs while the child still holds its connection, and only when accept returned a
    // valid descriptor.
    const auto account = accepted->valid() ? loopbackPeerAccount(peerPort, listener.port()) : std::nullopt;
    ::close(release[1]);
    int status = 0;
    // Reaping the child before skipping or checking leaves no zombie behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "this machine allows no process of another account";
    EXPECT_EQ(account, kNobody);
}

}  // namespace
}  // namespace stillmoor::platform
