/*
 * Writes a whole buffer to a socket in a loop, resuming after partial sends.
 */
#include "tests/support/socket_send.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace stillmoor::testing {

bool sendAll(int fd, std::string_view bytes) {
    if (fd < 0) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // Interrupted sends are retried. A zero return counts as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace stillmoor::testing
