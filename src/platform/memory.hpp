#pragma once
// Memory the program has freed, given back to the system.

namespace orv {

// Has every large block (a request body, a picture) go back to the system as
// soon as it is freed, instead of being kept for reuse by the C library, which
// otherwise keeps more the larger the blocks it has seen. Called once at start.
void returnLargeBlocksAtOnce();

// Gives back the free pages that small blocks left behind, after a large piece
// of work (a layout of many megabytes read and replaced).
void returnFreeMemory();

}  // namespace orv
