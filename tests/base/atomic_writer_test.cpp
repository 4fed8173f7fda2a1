/*
 * Checks that a file is replaced as a whole: the new contents go into a temporary file beside the
 * target, which is then renamed over it. The tests drive this as one call by path, as one call
 * inside an open folder, and as the separate steps create, write and rename, which have to run in
 * that order. After a success or a refusal they count the folder's entries, since a forgotten
 * temporary file would show up there. The folder flush hooks are shared state outside any one
 * test, so the test that sets them also clears them.
 */
#include "base/atomic_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/beneath.h"
#include "support/file_rights.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::base {
namespace {

using tavlen::testing::count_entries;
using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

TEST(AtomicWriter, WritesAndReplacesCreatingFoldersAndLeavesNoTemporaryFile) {
  ScratchFolder dir;
  // None of the three folders exists yet; the first write has to make them.
  auto target = dir / "a/b/c/note.md";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  EXPECT_EQ(read_text(target), "first");
  ASSERT_TRUE(write_file_atomically(target, std::string(100000, 'x')));
  EXPECT_EQ(read_text(target), std::string(100000, 'x'));
  // Going from 100000 bytes to none shows that nothing of the longer version stays behind.
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(read_text(target), "");
  // Three writes, one entry: each temporary file became the target.
  EXPECT_EQ(count_entries(dir / "a/b/c"), 1);
}

TEST(AtomicWriter, RefusalsChangeNothing) {
  ScratchFolder dir;
  EXPECT_EQ(write_file_atomically("note.md", "x").error(), "target has no parent directory");
  EXPECT_EQ(write_file_atomically("/", "x").error(), "target has no parent directory");

  // Not UTF-8: the folders are made (as step 2 comes first) but no file appears.
  auto bad = write_file_atomically(dir / "made" / std::string("\xff\xfe.md"), "x");
  EXPECT_EQ(bad.error(), "invalid file name");
  EXPECT_EQ(count_entries(dir / "made"), 0);

  // A parent that is a file cannot be made.
  write_text(dir / "plain", "keep");
  // Error 20 is "not a directory": "plain" is a file but stands where the path needs a folder.
  auto blocked = write_file_atomically(dir / "plain/sub/note.md", "x");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().ends_with("(os error 20)")) << blocked.error();

  // A target that is a non-empty folder: the rename fails, the temporary file is removed.
  write_text(dir / "folder/inside.md", "kept");
  auto onto_folder = write_file_atomically(dir / "folder", "x");
  ASSERT_FALSE(onto_folder);
  // Only the form of a system error is checked here, not its number.
  EXPECT_TRUE(onto_folder.error().find("(os error ") != std::string::npos) << onto_folder.error();
  // A temporary file left by the failed rename would be a fourth entry.
  EXPECT_EQ(count_entries(dir.path()), 3);  // made, plain, folder
  EXPECT_EQ(read_text(dir / "folder/inside.md"), "kept");
}

// Root passes by folder rights, so the write runs in a child that has given that up.
TEST(AtomicWriter, UnwritableFolderReportsTheSystemError) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "locked");
  // The folder can be listed and entered, but no entry can be created in it.
  chmod((dir / "locked").c_str(), 0555);
  // The lambda turns both outcomes into text, so the child can hand back one string; an error in
  // the outer result means the child itself could not do its work.
  auto answer = tavlen::testing::answer_without_rights_override([&] {
    auto result = write_file_atomically(dir / "locked/note.md", "x");
    return result ? std::string("written") : result.error();
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Permission denied (os error 13)");
  EXPECT_EQ(count_entries(dir / "locked"), 0);
}

// The folder form writes into the folder it was given, wherever that folder is now, and never
// through a link at the target's name (the link is replaced, its target kept).
TEST(AtomicWriter, IntoAnOpenFolder) {
  ScratchFolder dir;
  write_text(dir / "outside/secret.md", "keep");
  std::filesystem::create_directory(dir / "folder");
  // Opened before the rename below: the descriptor stays with the folder itself, not with its
  // name.
  auto folder = platform::open_folder(dir / "folder");
  ASSERT_TRUE(folder);
  std::filesystem::rename(dir / "folder", dir / "moved");
  // The old path now leads to "outside", where a file of the same name waits. A write that looked
  // the path up again would overwrite that one.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "folder");
  ASSERT_TRUE(write_file_atomically_at(folder->fd(), "secret.md", "new"));
  EXPECT_EQ(read_text(dir / "moved/secret.md"), "new");
  EXPECT_EQ(read_text(dir / "outside/secret.md"), "keep");

  std::filesystem::create_symlink(dir / "outside/secret.md", dir / "moved/link.md");
  ASSERT_TRUE(write_file_atomically_at(folder->fd(), "link.md", "own"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "moved/link.md"));
  EXPECT_EQ(read_text(dir / "outside/secret.md"), "keep");
  // secret.md and link.md, with no temporary file beside them.
  EXPECT_EQ(count_entries(dir / "moved"), 2);
  EXPECT_EQ(write_file_atomically_at(folder->fd(), "\xff.md", "x").error(), "invalid file name");

  auto temp = create_temp_file_at(folder->fd());
  ASSERT_TRUE(temp);
  EXPECT_TRUE(is_temp_file_name(temp->name));
  ASSERT_TRUE(write_temp_contents(std::move(temp->file), "body", false));
  // Puts a link under the temporary file's name between the write and the rename. Renaming it
  // would make secret.md a link to the outside file, so the step has to notice that the entry is
  // no longer the file it wrote.
  std::filesystem::remove(dir / "moved" / temp->name);
  std::filesystem::create_symlink(dir / "outside/secret.md", dir / "moved" / temp->name);
  EXPECT_EQ(rename_temp_over_at(folder->fd(), temp->name, "secret.md").error(),
            "the temporary file was replaced while it was written, so nothing was saved");
  EXPECT_EQ(read_text(dir / "moved/secret.md"), "new");
}

// The report lambda below captures nothing, so it passes the error out through this variable.
std::string g_flush_reported;

TEST(AtomicWriter, AFolderFlushFailingAfterTheRenameIsReportedNotAnswered) {
  ScratchFolder dir;
  write_text(dir / "note.md", "old");
  // Makes every folder flush fail. By then the rename has already put the new contents in place,
  // so answering with an error would tell the caller that the old version still stood.
  install_folder_flush_seam([](int) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Input/output error (os error 5)"));
  });
  install_folder_flush_report([](std::string_view error) { g_flush_reported = error; });
  const auto written = write_file_atomically(dir / "note.md", "new");
  // Both hooks are cleared before the first assertion, because a failing ASSERT leaves the test at
  // once and would let them leak into later tests.
  install_folder_flush_seam(nullptr);
  install_folder_flush_report(nullptr);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_text(dir / "note.md"), "new");
  EXPECT_EQ(count_entries(dir.path()), 1);
  EXPECT_EQ(g_flush_reported, "Input/output error (os error 5)");
}

TEST(AtomicWriter, StepsSeparately) {
  ScratchFolder dir;
  auto temp = create_temp_file(dir.path());
  ASSERT_TRUE(temp);
  std::string name = temp->path.filename();
  EXPECT_TRUE(is_temp_file_name(name)) << name;
  // The name is a dot, 32 hex digits and ".tmp", so digit n, counted from 1, sits at index n. The
  // version is digit 13 and the variant digit 17.
  EXPECT_EQ(name[13], '4') << "version nibble of the UUID";
  // The variant's top two bits are 10, which leaves 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(name[17]), std::string::npos) << "variant of the UUID";
  ASSERT_TRUE(write_temp_contents(std::move(temp->file), "body", false));
  ASSERT_TRUE(rename_temp_over(temp->path, dir / "note.md"));
  EXPECT_EQ(read_text(dir / "note.md"), "body");
  EXPECT_EQ(count_entries(dir.path()), 1);
}

// What a swapped temporary path looks like when the rename comes.
TEST(AtomicWriter, RenameRefusesATemporaryFileThatWasReplaced) {
  const std::string replaced =
      "the temporary file was replaced while it was written, so nothing was saved";
  enum class Swap { Folder, Link, Gone };
  // Each kind of swap gets a fresh folder. For Gone neither branch below creates anything, so the
  // path is simply missing.
  for (Swap swap : {Swap::Folder, Swap::Link, Swap::Gone}) {
    ScratchFolder dir;
    write_text(dir / "note.md", "old");
    write_text(dir / "elsewhere", "other");
    auto temp = create_temp_file(dir.path());
    ASSERT_TRUE(temp);
    ASSERT_TRUE(write_temp_contents(std::move(temp->file), "new", true));
    std::filesystem::remove(temp->path);
    if (swap == Swap::Folder) std::filesystem::create_directory(temp->path);
    if (swap == Swap::Link) std::filesystem::create_symlink(dir / "elsewhere", temp->path);
    auto result = rename_temp_over(temp->path, dir / "note.md");
    ASSERT_FALSE(result);
    // A missing path gives the same message as a replaced one, not a system error.
    EXPECT_EQ(result.error(), replaced);
    EXPECT_EQ(read_text(dir / "note.md"), "old");
  }
}

TEST(AtomicWriter, TemporaryNameShape) {
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  struct Case { std::string name; bool expected; };
  // Besides the good name, the cases have a capital digit, 31 digits, 33 digits, a wrong or
  // missing dot, a wrong ending, a "g" among the digits, and no text at all.
  const Case cases[] = {
      {"." + hex32 + ".tmp", true},
      {"." + std::string("0123456789Abcdef0123456789abcdef") + ".tmp", false},
      {"." + hex32.substr(1) + ".tmp", false},
      {"." + hex32 + "0.tmp", false},
      {"x" + hex32 + ".tmp", false},
      {hex32 + ".tmp", false},
      {"." + hex32 + ".tmq", false},
      {"." + std::string("0123456789abcdeg0123456789abcdef") + ".tmp", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_temp_file_name(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace tavlen::base
