#include "platform/freed_memory.h"

#include <malloc.h>

namespace stillmoor::platform {

void returnFreedMemory() {
    // Ignored: it only tells whether anything was handed back.
    (void)malloc_trim(0);
}

}  // namespace stillmoor::platform
