#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "platform/beneath.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

using namespace std::chrono_literals;

// Each open of a folder takes the lock apart from every other open, in this process too; the
// wait ends with its own text rather than holding the caller for ever.
TEST(FileLock, OneHolderPerFolderUntilTheGuardIsDropped) {
  tavlen::testing::ScratchFolder dir;
  auto first = open_folder(dir.path());
  auto second = open_folder(dir.path());
  ASSERT_TRUE(first && second);
  {
    auto held = lock_exclusive(first->fd(), 1s);
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(held->held());
    auto waited = lock_exclusive(second->fd(), 50ms);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), kLockWaitEnded);
    FileLock moved = std::move(*held);
    EXPECT_FALSE(held->held());
    EXPECT_FALSE(lock_exclusive(second->fd(), 0ms));
  }
  EXPECT_TRUE(lock_exclusive(second->fd(), 0ms));
  EXPECT_FALSE(lock_exclusive(-1, 0ms));
}

}  // namespace
}  // namespace tavlen::platform
