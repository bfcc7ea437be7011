#pragma once

#include "relay/framing.h"

namespace stillmoor::relay {

// The process's standard input, read in blocking calls.
class StandardInput final : public ByteSource {
public:
    std::size_t read(char* into, std::size_t size) override;
};

// The process's standard output; every write reaches the pipe before it returns.
class StandardOutput final : public ByteSink {
public:
    void write(std::string_view bytes) override;
};

}  // namespace stillmoor::relay
