/*
 * Checks path handling that works on the text alone, path handling that asks the disk, and the
 * telling apart of kinds of entry. The disk tests build their entries in a scratch folder and
 * compare answers with and without following links.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/links.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

TEST(Paths, AbsoluteLexicalNeverTouchesTheDisk) {
  struct Case { const char* in; const char* out; };
  // In the first case ".." takes b away, and "." and the last slash vanish, leaving /a/c/d.
  // Climbing above the top stays at "/".
  const Case cases[] = {
      {"/a/b/../c/./d/", "/a/c/d"}, {"/a//b", "/a/b"}, {"/../..", "/"},
      {"/", "/"}, {"/x/y/..", "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(absolute_lexical(c.in)->native(), c.out) << c.in;

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A relative path is put after the working folder; rel need not exist for ".." to cancel it.
  EXPECT_EQ(*absolute_lexical("rel/../x"), std::filesystem::path(cwd) / "x");
}

TEST(Paths, CanonicalResolvesLinksAndNeedsTheEntry) {
  ScratchFolder dir;
  write_text(dir / "real/n.md", "x");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  auto real = canonical_path(dir / "real");
  ASSERT_TRUE(real);
  // Compared with the canonical form of real, not with dir / "real", since the scratch folder's
  // own path may contain links.
  EXPECT_EQ(*canonical_path(dir / "link/../link/n.md"), *real / "n.md");
  EXPECT_EQ(canonical_path(dir / "none").error(), "No such file or directory (os error 2)");
}

TEST(Paths, LossyTextReplacesBadBytes) {
  // The pair c3 a9 is valid UTF-8 and stays. The lone e9 is not, and becomes U+FFFD, the bytes ef
  // bf bd.
  EXPECT_EQ(path_text_lossy("/a/\xc3\xa9t\xe9/b"), "/a/\xc3\xa9t\xEF\xBF\xBD/b");
}

TEST(Links, EntryKindWithAndWithoutFollowing) {
  ScratchFolder dir;
  write_text(dir / "file", "x");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "folder", dir / "to-folder");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  struct Case { std::filesystem::path path; EntryKind own, followed; };
  const Case cases[] = {
      {dir / "file", EntryKind::File, EntryKind::File},
      {dir / "folder", EntryKind::Folder, EntryKind::Folder},
      {dir / "to-folder", EntryKind::Link, EntryKind::Folder},
      {dir / "dangling", EntryKind::Link, EntryKind::Missing},
      {dir / "absent", EntryKind::Missing, EntryKind::Missing},
      {dir / "file/below", EntryKind::Missing, EntryKind::Missing},  // ENOTDIR
      {"/dev/null", EntryKind::Other, EntryKind::Other},
  };
  // Only the last column may differ for links: to-folder is a Link by itself and a Folder when
  // followed, dangling a Link and then Missing.
  for (const Case& c : cases) {
    EXPECT_EQ(*entry_kind(c.path, false), c.own) << c.path;
    EXPECT_EQ(*entry_kind(c.path, true), c.followed) << c.path;
    EXPECT_EQ(is_link(c.path), c.own == EntryKind::Link) << c.path;
  }
  // A loop of links is neither missing nor a kind: the system's text.
  std::filesystem::create_symlink(dir / "loop", dir / "loop");
  EXPECT_EQ(entry_kind(dir / "loop", true).error(),
            "Too many levels of symbolic links (os error 40)");
}

}  // namespace
}  // namespace tavlen::platform
