#pragma once

namespace stillmoor::platform {

// Hands the memory the process freed back to the system: after a large piece of work, the
// allocator would otherwise keep it, and a program that runs all day would hold its peak for good.
// Costs in proportion to the free blocks, not to what is in use.
void returnFreedMemory();

}  // namespace stillmoor::platform
