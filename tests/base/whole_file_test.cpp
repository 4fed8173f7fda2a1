/*
 * Checks the ways to get at a file: read it whole by path, read it through an open folder's
 * descriptor, or only open it for streaming. Most of the tests fill a scratch folder with files,
 * links, pipes and sockets, then compare the returned bytes, or the failure's kind, error number
 * and text. The failure cases are tables run through one loop, which prints the row's path or name
 * when a check breaks.
 */
#include "base/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/beneath.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"
#include "support/pipes_and_devices.h"

namespace tavlen::base {
namespace {

namespace fs = std::filesystem;
using Kind = FileReadFailure::Kind;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

TEST(WholeFile, ReadsEveryByteOfRegularFilesAndLinksToThem) {
  ScratchFolder dir;
  // The length is given because a string built from the literal alone would end at the zero byte,
  // leaving just "a".
  std::string binary("a\0\xff\r\n", 5);
  std::string large(200'001, 'x');  // several buffer sizes, not a multiple of any
  large[100'000] = '\0';
  // The rows overwrite the same file, so `large` is what it holds when the link is read after the
  // loop.
  for (const std::string& bytes : {std::string(), binary, large}) {
    write_text(dir / "f", bytes);
    auto read = read_whole_file(dir / "f");
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, bytes);
  }
  fs::create_symlink(dir / "f", dir / "link");
  EXPECT_EQ(read_whole_file(dir / "link").value(), large);
}

TEST(WholeFile, AFileTheSystemSizesAsEmptyIsStillReadToItsEnd) {
  // Files under /proc report a size of 0 yet have content, so a reader that trusted the size would
  // return nothing here.
  auto status = read_whole_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST(WholeFile, TheLimitCutsTheAnswer) {
  ScratchFolder dir;
  write_text(dir / "f", "0123456789");
  // A limit below the length cuts without an error: 4 of the 10 bytes gives "0123". Limits 10 and
  // 11 give the same text.
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""}, {4, "0123"}, {10, "0123456789"}, {11, "0123456789"}};
  for (const auto& [limit, expected] : cases) EXPECT_EQ(read_whole_file(dir / "f", limit).value(), expected);
}

TEST(WholeFile, FailuresSayMissingOrFailedWithTheSystemsText) {
  ScratchFolder dir;
  write_text(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "gone", dir / "dangling");
  ASSERT_TRUE(tavlen::testing::make_pipe(dir / "pipe"));
  ASSERT_TRUE(tavlen::testing::make_socket(dir / "socket"));
  // An `error` of 0 marks a refusal over the file's type rather than a failed system call, so its
  // text has no "os error" part. A path that runs through a plain file counts as missing, although
  // its number is ENOTDIR.
  struct Case { fs::path path; Kind kind; int error; std::string text; };
  const Case cases[] = {
      {dir / "absent", Kind::missing, ENOENT, "No such file or directory (os error 2)"},
      {dir / "dangling", Kind::missing, ENOENT, "No such file or directory (os error 2)"},
      {dir / "file" / "below", Kind::missing, ENOTDIR, "Not a directory (os error 20)"},
      {dir / "folder", Kind::failed, EISDIR, "Is a directory (os error 21)"},
      // A pipe without a writer, a socket and an endless device answer at once, unopened.
      {dir / "pipe", Kind::failed, 0, "not a regular file"},
      {dir / "socket", Kind::failed, 0, "not a regular file"},
      {"/dev/zero", Kind::failed, 0, "not a regular file"},
  };
  for (const Case& c : cases) {
    auto read = read_whole_file(c.path);
    // This has to stop the test, since error() may only be asked of a result that holds one.
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().kind, c.kind) << c.path;
    EXPECT_EQ(read.error().error_number, c.error) << c.path;
    EXPECT_EQ(read.error().text, c.text) << c.path;
    // The open that streaming readers use refuses the same way.
    auto opened = open_file_for_reading(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error().text, c.text) << c.path;
  }
  EXPECT_TRUE(open_file_for_reading(dir / "file").value().is_open());
}

// Through a folder's descriptor: the same answers, except that a link is never followed.
TEST(WholeFile, ReadingInAnOpenFolderNeverFollowsALink) {
  ScratchFolder dir;
  write_text(dir / "file", "bytes");
  // The target is readable, so the refusal in the table below can come from nothing but the link
  // itself.
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto folder = platform::open_folder(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(read_whole_file_at(folder->fd(), "file").value(), "bytes");
  EXPECT_EQ(read_whole_file_at(folder->fd(), "file", 2).value(), "by");
  struct Case { const char* name; Kind kind; std::string text; };
  // The first row is where this differs from reading by path: the link fails with ELOOP, and as
  // `failed`, not `missing`.
  const Case cases[] = {
      {"link", Kind::failed, "Too many levels of symbolic links (os error 40)"},
      {"absent", Kind::missing, "No such file or directory (os error 2)"},
      {"folder", Kind::failed, "Is a directory (os error 21)"},
      {"pipe", Kind::failed, "not a regular file"},
  };
  for (const Case& c : cases) {
    auto read = read_whole_file_at(folder->fd(), c.name);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().kind, c.kind) << c.name;
    EXPECT_EQ(read.error().text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace tavlen::base
