#include "relay/standard_streams.h"

#include <cstdio>

namespace stillmoor::relay {

std::size_t StandardInput::read(char* into, std::size_t size) {
    // fread waits until `size` bytes have come; it returns fewer only at the end of the input.
    return std::fread(into, 1, size, stdin);
}

void StandardOutput::write(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace stillmoor::relay
