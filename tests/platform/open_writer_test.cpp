#include "platform/open_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/beneath.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

// Only a handle open for writing counts, this process's own too; it answers the time of the
// file's last change. A handle for reading, a folder, a FIFO and a missing name answer nothing.
TEST(OpenWriter, OnlyAHandleOpenForWritingCounts) {
  tavlen::testing::ScratchFolder dir;
  tavlen::testing::write_text(dir / "n.md", "text");
  ::mkdir((dir / "sub").c_str(), 0700);
  ::mkfifo((dir / "pipe").c_str(), 0600);
  auto folder = open_folder(dir.path());
  ASSERT_TRUE(folder);
  for (const char* name : {"n.md", "sub", "pipe", "missing.md"})
    EXPECT_FALSE(open_writer_last_change_at(folder->fd(), name)) << name;

  const int reading = ::open((dir / "n.md").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(open_writer_last_change_at(folder->fd(), "n.md"));
  const int writing = ::open((dir / "n.md").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_EQ(::write(writing, "!", 1), 1);
  auto changed = open_writer_last_change_at(folder->fd(), "n.md");
  ASSERT_TRUE(changed);
  struct stat status {};
  ASSERT_EQ(::stat((dir / "n.md").c_str(), &status), 0);
  EXPECT_EQ(*changed, static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec);
  ::close(writing);
  EXPECT_FALSE(open_writer_last_change_at(folder->fd(), "n.md"));
  ::close(reading);
}

}  // namespace
}  // namespace tavlen::platform
