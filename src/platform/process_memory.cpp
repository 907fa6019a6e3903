#include "platform/process_memory.h"

#include <cstdlib>  // brings in the C library's feature macros, __GLIBC__ among them

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zv {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB (the largest the allocator allows) come from its heaps rather than from
  // mappings of their own, and a heap gives free memory back only beyond 64 MiB.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace zv
