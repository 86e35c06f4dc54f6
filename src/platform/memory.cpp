#include "platform/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orv {

void returnLargeBlocksAtOnce() {
#ifdef __GLIBC__
  // Setting the size that goes to mmap keeps it fixed: glibc would otherwise
  // raise it to each freed block's size (up to 32 MiB) and then keep blocks
  // of that size, and twice as much at the top of each arena, resident.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void returnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace orv
