#include "platform/linux/peer_account.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/linux/descriptor.h"

namespace stillmoor::platform {

std::optional<unsigned> loopbackPeerAccount(std::uint16_t peerPort, std::uint16_t localPort) {
    Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink.valid()) return std::nullopt;
    // The kernel answers at once; the wait only keeps a broken answer from holding the server.
    timeval wait{1, 0};
    ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    // The client's socket, named from its own side: the peer's port is its source.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0u;
    query.request.id.idiag_sport = htons(peerPort);
    query.request.id.idiag_dport = htons(localPort);
    query.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    query.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof query)) {
        return std::nullopt;
    }

    alignas(nlmsghdr) char answer[8192];
    const auto received = ::recv(netlink.get(), answer, sizeof answer, 0);
    if (received <= 0) return std::nullopt;
    auto left = static_cast<unsigned>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            continue;
        }
        inet_diag_msg socket;
        std::memcpy(&socket, NLMSG_DATA(message), sizeof socket);
        if (socket.id.idiag_sport != htons(peerPort) || socket.id.idiag_dport != htons(localPort)) continue;
        // A socket that no process holds (closed, or waiting out its time) reports no real owner.
        if (socket.idiag_inode == 0) return std::nullopt;
        return socket.idiag_uid;
    }
    return std::nullopt;
}

}  // namespace stillmoor::platform
