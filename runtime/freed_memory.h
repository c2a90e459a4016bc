#pragma once

namespace quandrel {

// Gives memory that was freed back to the system where the C library kept
// it (the heaps of every thread, glibc's arenas): after a burst of large
// buffers (a received picture's pieces, say) the process's resident memory
// then falls back instead of staying at its peak while idle. Costs a walk of
// the heaps; call it after such a burst, not per buffer. Any thread.
void releaseFreedMemory();

}  // namespace quandrel
