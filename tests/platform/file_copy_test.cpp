/*
 * Checks copying between two open descriptors, from the source's current position up to a given
 * length or the size the source reports. Each case opens both ends, moves the source to its start,
 * copies, and compares the count returned with the bytes that arrived. reads_past then tells
 * whether the source still gives bytes beyond a stated size.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_handle.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {
namespace fs = std::filesystem;

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. The mode
// matters only when the flags create the file.
FileHandle open_copy_end(const fs::path& path, int flags) {
  FileHandle file(::open(path.c_str(), flags | O_CLOEXEC, 0600));
  EXPECT_TRUE(file.is_open()) << path;
  return file;
}

// Copies a file from `skip` bytes in, through copy_file_contents or, with a length, copy_file_prefix.
struct FileCopyCase {
  std::string text;
  off_t skip;
  std::optional<std::uint64_t> length;
  std::string copied;
};

TEST(FileCopy, CopiesFromThePositionUpToTheLengthOrTheSizeAtTheStart) {
  testing::ScratchFolder scratch;
  // Skipping 6 of 11 bytes leaves the 5 of "world". A length of 100 on a 5-byte file copies 5 and
  // is no error.
  for (const FileCopyCase& c : {FileCopyCase{"hello world", 0, std::nullopt, "hello world"},
                            FileCopyCase{"hello world", 6, std::nullopt, "world"},
                            FileCopyCase{"hello world", 0, 5, "hello"},
                            FileCopyCase{"hello", 0, 100, "hello"},
                            FileCopyCase{"", 0, std::nullopt, ""}}) {
    testing::write_text(scratch / "from", c.text);
    // The cases share one scratch folder, and O_EXCL fails if the last copy is still there.
    fs::remove(scratch / "to");
    FileHandle from = open_copy_end(scratch / "from", O_RDONLY);
    FileHandle to = open_copy_end(scratch / "to", O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_EQ(::lseek(from.fd(), c.skip, SEEK_SET), c.skip);
    auto copied = c.length ? copy_file_prefix(from.fd(), to.fd(), *c.length) : copy_file_contents(from.fd(), to.fd());
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, c.copied.size()) << c.text;
    EXPECT_EQ(testing::read_text(scratch / "to"), c.copied) << c.text;
    EXPECT_FALSE(reads_past(from.fd(), c.text.size()));
  }
}

// Files under /proc can report a size of 0 and still give bytes when read. The copy keeps to the
// reported size and returns 0, and reads_past is what shows that there was more.
TEST(FileCopy, AKernelFileThatSaysItIsEmptyIsNotReadOn) {
  testing::ScratchFolder scratch;
  for (const char* kernel : {"/proc/self/status", "/proc/self/pagemap"}) {
    FileHandle from = open_copy_end(kernel, O_RDONLY);
    FileHandle to = open_copy_end(scratch / "to", O_WRONLY | O_CREAT | O_TRUNC);
    auto copied = copy_file_contents(from.fd(), to.fd());
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, 0u) << kernel;
    EXPECT_TRUE(reads_past(from.fd(), 0)) << kernel;
  }
}

}  // namespace
}  // namespace tavlen::platform
