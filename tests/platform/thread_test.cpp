#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "platform/disk_space.h"

namespace tavlen::platform {
namespace {

std::size_t own_stack_size() {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(Thread, RunsWithTheAskedStackSize) {
  for (std::size_t asked : {std::size_t{1}, std::size_t{64 * 1024}, std::size_t{40 << 20}}) {
    std::size_t seen = 0;
    auto thread = start_thread(asked, [&] { seen = own_stack_size(); });
    ASSERT_TRUE(thread) << thread.error();
    thread->join();
    EXPECT_GE(seen, asked);
    EXPECT_LT(seen, asked + (1 << 20)) << "not the default size";
  }
}

TEST(Thread, JoinsWhenDestroyed) {
  int ran = 0;
  {
    auto thread = start_thread(0, [&] { ran = 1; });
    ASSERT_TRUE(thread);
  }
  EXPECT_EQ(ran, 1);
}

TEST(DiskSpace, FreeBytesOrTheSystemError) {
  auto free = free_disk_space("/");
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(free_disk_space("/no/such/place").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavlen::platform
