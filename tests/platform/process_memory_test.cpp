#include "platform/process_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace tavlen::platform {
namespace {

// A block the compiler cannot leave out.
void* kept_block(std::size_t bytes) {
  void* block = std::malloc(bytes);
  __asm__ volatile("" : : "r"(block) : "memory");
  return block;
}

// The number of arenas glibc reports (one <heap> element of malloc_info each).
int arena_count() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  std::fclose(out);
  int arenas = 0;
  for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos;
       rest.remove_prefix(rest.find("<heap nr=") + 1)) {
    ++arenas;
  }
  std::free(text);
  return arenas;
}

// In a forked child, with or without the bounds: how many arenas sixteen threads allocating at
// once made, and whether a 2 MiB block is mapped on its own after an 8 MiB one was freed (glibc
// raises its mmap threshold past 2 MiB on that free unless the threshold was fixed).
std::string allocator_after(bool bounded) {
  testing::ChildProcess child(
      [bounded] {
        if (bounded) bound_allocator_memory();
        // Every thread allocates once and then waits for all the others, so that all sixteen are
        // alive together: a thread that ended first would hand its arena on to the next one.
        std::latch all_started(16);
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i) {
          threads.emplace_back([&all_started] {
            std::free(kept_block(4096));
            all_started.arrive_and_wait();
            for (int round = 0; round < 2000; ++round) {
              std::free(kept_block(4096 + static_cast<std::size_t>(round)));
            }
          });
        }
        for (auto& thread : threads) thread.join();
        std::free(kept_block(8 << 20));
        const std::size_t mapped_before = mallinfo2().hblks;
        void* block = kept_block(2 << 20);
        const bool mapped = mallinfo2().hblks > mapped_before;
        std::free(block);
        std::printf("%d %s\n", arena_count() <= 2 ? 2 : 0, mapped ? "mapped" : "arena");
      },
      {.output = true});
  std::string said = child.read_line().value_or("");
  child.wait();
  return said;
}

TEST(ProcessMemory, BoundsTheArenasAndKeepsLargeBlocksOutOfThem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers replace the allocator";
#endif
  // Without the bounds the same work makes more arenas and takes the block from one.
  EXPECT_EQ(allocator_after(false), "0 arena");
  EXPECT_EQ(allocator_after(true), "2 mapped");
}

}  // namespace
}  // namespace tavlen::platform
