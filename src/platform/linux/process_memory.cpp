#include "platform/process_memory.h"

#include <malloc.h>

namespace tavlen::platform {

namespace {

constexpr int kArenas = 2;
constexpr int kThresholdBytes = 128 * 1024;

}  // namespace

void bound_allocator_memory() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, kArenas);
  // Setting either threshold turns off glibc's raising of both.
  mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kThresholdBytes);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tavlen::platform
