#pragma once

#include <cstdint>
#include <optional>

namespace stillmoor::platform {

// The account of the process that holds the client's end of a TCP connection on the loopback
// address, from `peerPort` to `localPort` (as the kernel reports the socket: netlink sock_diag).
// Absent when it cannot be told: no such socket, or one that no process holds any more.
std::optional<unsigned> loopbackPeerAccount(std::uint16_t peerPort, std::uint16_t localPort);

}  // namespace stillmoor::platform
