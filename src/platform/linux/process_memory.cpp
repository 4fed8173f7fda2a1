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
  // Under a sanitizer its own allocator holds the heap and glibc's is never started: the first
  // malloc_trim would start it, and two threads doing so at once crash inside glibc.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  malloc_trim(0);
#endif
}

}  // namespace tavlen::platform
