#pragma once

#include <string_view>

namespace stillmoor::testing {

// Sends all of `bytes` over a connected socket, as many writes as that takes; a peer that has gone
// ends it without a signal. False when not everything was sent.
bool sendAll(int fd, std::string_view bytes);

}  // namespace stillmoor::testing
