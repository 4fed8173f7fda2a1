// How the process's allocator holds memory. glibc's defaults suit short programs poorly here: each
// thread that allocates may get an arena of its own (up to eight per core), every arena keeps the
// largest amount its threads ever freed, and after each large free the allocator raises its mmap
// and trim thresholds, so the next large buffers (a full-text query's, a rebuild's) come from an
// arena and stay there. `bound_allocator_memory` fixes both, once, at start-up;
// `release_free_memory` hands back what a large job freed when it ends.
#pragma once

namespace tavlen::platform {

// At most two arenas for the whole process, and thresholds fixed at glibc's starting 128 KiB: a
// larger block is mapped on its own and unmapped when freed, and free memory above 128 KiB at the
// top of an arena goes back to the system. Process-wide; call once at the start of main, before other threads
// begin. Does nothing where the allocator offers no such settings.
void bound_allocator_memory();

// Gives the free memory of every arena back to the system. Thread-safe (takes each arena's lock
// in turn); takes a few milliseconds on a large heap, so only for the end of a large job.
void release_free_memory();

}  // namespace tavlen::platform
