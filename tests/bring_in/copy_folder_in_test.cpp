/*
 * Exercises the check of left-out entries and the copying of a folder into a new place. Entries
 * are first judged by form alone, then against the disk, where links and folders are turned down
 * as well. The copy tests build a source in a scratch folder, run `copy_folder_in`, and compare
 * the complete listing of the target, so an extra entry fails a test as surely as a missing one.
 * One test changes the source in mid-copy through a step seam held in globals, which has to be set
 * up before the copy and removed after it.
 */
#include "bring_in/copy_folder_in.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "bring_in/move_step_seam.h"
#include "support/file_rights.h"
#include "support/file_text.h"
#include "support/pipes_and_devices.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using testing::entries_below;
using testing::read_text;
using testing::write_text;

TEST(LeftOut, EntriesThatAreNoRelativeFilePathAreRefusedFirst) {
  // "ok.md" comes first in each list, so the expected message also shows that the check goes past
  // a good entry and names the bad one. An accepted list would turn into "" through `value_or` and
  // fail the comparison.
  for (const char* entry : {"", "/a.md", "a//b.md", "a/./b.md", "../a.md", "C:/a.md", "a/C:b.md", "a/b.md/"}) {
    EXPECT_EQ(check_left_out_form({"ok.md", entry}).value_or(""),
              "\"" + std::string(entry) + "\" is not a file inside the folder, so it cannot be left out.")
        << entry;
  }
  // The message shows the entry in escaped form: the one backslash in the name comes out as two.
  // The entries in the loop above hold nothing that needs escaping, so plain joining is enough
  // there.
  EXPECT_EQ(check_left_out_form({"a\\b.md"}).value_or(""),
            R"("a\\b.md" is not a file inside the folder, so it cannot be left out.)");
  EXPECT_TRUE(check_left_out_form({"a/b.md", "x:"}).has_value()) << "a letter and a colon start a drive";
  // A digit or a non-ASCII letter before the colon starts no drive, so both stay ordinary file
  // names.
  EXPECT_FALSE(check_left_out_form({"a/b.md", "1:", "é:x"}).has_value());

  testing::ScratchFolder scratch;
  write_text(scratch / "f" / "Notes" / "a.md", "a");
  fs::create_directories(scratch / "elsewhere");
  fs::create_directory_symlink(scratch / "elsewhere", scratch / "f" / "via");
  // This refusal needs the disk: "via/x.md" is well formed, and the link shows up only when the
  // parts of the path are looked at under the folder.
  EXPECT_EQ(check_left_out(scratch / "f", {"via/x.md"}).error(), "\"via/x.md\" goes through a link, so it cannot be left out.");
  EXPECT_EQ(check_left_out(scratch / "f", {"Notes"}).error(), "\"Notes\" is a folder: only files can be left out.");
  // A file that does not exist is no error, and a repeated entry is kept, hence three accepted
  // entries from two different names.
  auto accepted = check_left_out(scratch / "f", {"Notes/a.md", "missing.md", "Notes/a.md"});
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->size(), 3u);
}

// The folder copied by most tests, "Notes" with a.md and Sub/b.md, and an empty "ws" to copy into.
fs::path notes_to_copy(const testing::ScratchFolder& scratch) {
  const fs::path from = scratch / "Notes";
  write_text(from / "a.md", "alpha");
  write_text(from / "Sub" / "b.md", "beta");
  fs::create_directories(scratch / "ws");
  return from;
}

TEST(CopyFolderIn, CopiesEverythingButLinksAndLeftOutFilesIntoPlace) {
  testing::ScratchFolder scratch;
  const fs::path from = notes_to_copy(scratch);
  write_text(from / ".context" / "config.json", "{}");
  fs::create_directories(from / "Empty");
  write_text(from / "ro.md", "ro");
  // A read-only source file shows that the rights are carried over without getting in the way of
  // writing the copy.
  fs::permissions(from / "ro.md", fs::perms::owner_read);
  // The link points at the scratch folder that holds the source and the target, so following it
  // would lead the copy back into itself.
  fs::create_directory_symlink(scratch.path(), from / "loop");

  ASSERT_TRUE(copy_folder_in(from, scratch / "ws" / "Copy", {fs::path("Sub") / "b.md"}));
  // Sub is still made although its one file was left out, and Empty is made too: folders are
  // copied for their own sake. The link "loop" has no counterpart.
  EXPECT_EQ(entries_below(scratch / "ws"),
            (std::vector<std::string>{"Copy", "Copy/.context", "Copy/.context/config.json", "Copy/Empty", "Copy/Sub",
                                      "Copy/a.md", "Copy/ro.md"}));
  EXPECT_EQ(read_text(scratch / "ws" / "Copy" / "a.md"), "alpha");
  EXPECT_EQ(fs::status(scratch / "ws" / "Copy" / "ro.md").permissions() & fs::perms::all, fs::perms::owner_read);
  EXPECT_TRUE(fs::exists(from / "Sub" / "b.md"));
}

TEST(CopyFolderIn, RefusesBeforeMakingAnythingAndCleansUpAfterAFailure) {
  testing::ScratchFolder scratch;
  const fs::path from = scratch / "Notes";
  write_text(from / "a.md", "a");
  fs::create_directories(scratch / "ws");
  // A link to nowhere looks absent to a check that follows links. The refusal below shows that the
  // link itself counts as something already there.
  fs::create_symlink(scratch / "nowhere", scratch / "ws" / "dangling");
  EXPECT_EQ(copy_folder_in(from, from / "inner", {}).error().text, "the new place is inside the folder itself");
  EXPECT_EQ(copy_folder_in(from, scratch / "ws" / "dangling", {}).error().text, "something is already there");
  fs::create_directory_symlink(from, scratch / "link");
  EXPECT_EQ(copy_folder_in(scratch / "link", scratch / "ws" / "C", {}).error().text, "the folder is a link, not a folder");

  // A file of the marker's name clashes with the marker: the copy fails and leaves nothing.
  write_text(from / kUnfinishedCopyMarker, "mine");
  auto clash = copy_folder_in(from, scratch / "ws" / "C", {});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().text, std::string(kUnfinishedCopyMarker) +
                                    ": another file or folder with the same name is already in the copy (names that "
                                    "differ only in capitals or accents count as the same on this disk)");
  EXPECT_EQ(entries_below(scratch / "ws"), std::vector<std::string>{"dangling"});
  // With that name left out there is no clash, so the same copy into the same place now succeeds.
  // This also needs the failed attempt to have left no "C" behind.
  ASSERT_TRUE(copy_folder_in(from, scratch / "ws" / "C", {fs::path(kUnfinishedCopyMarker)}));

  // One file that cannot be read names the file and the reason (root reads it, so the copy runs
  // in a child that has given that up).
  write_text(from / "shut.md", "x");
  fs::permissions(from / "shut.md", fs::perms::none);
  // The child can hand back just a string, so the file and the text are joined with "|". `from`
  // still holds the file with the marker's name and nothing is left out, so the unreadable file is
  // expected to be the failure that gets reported.
  auto shut = testing::answer_without_rights_override([&] {
    auto copied = copy_folder_in(from, scratch / "ws" / "D", {});
    return copied ? std::string("copied") : copied.error().file.value_or("") + "|" + copied.error().text;
  });
  ASSERT_TRUE(shut) << shut.error();
  EXPECT_EQ(*shut, "shut.md|shut.md: Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(scratch / "ws" / "D"));
}

TEST(CopyFolderIn, PassesOverPipesSocketsAndDevicesWithoutWaiting) {
  testing::ScratchFolder scratch;
  const fs::path from = notes_to_copy(scratch);
  // Opening a pipe for reading waits until something opens it for writing, so a copy that tried
  // would hang the test.
  ASSERT_TRUE(testing::make_pipe(from / "pipe.md"));
  ASSERT_TRUE(testing::make_socket(from / "Sub" / "socket.md"));
  // Making a device may need rights the test lacks. The result therefore goes into the failure
  // message and is not asserted; the expected listing is the same either way.
  const bool device = testing::make_endless_device(from / "zero-device.md");
  // Reading through this link would never reach an end, and the next link points at itself, so
  // resolving it fails. Neither may stop the copy or appear in it.
  fs::create_symlink("/dev/zero", from / "zero.md");
  fs::create_symlink(from / "loop", from / "loop");

  auto copied = copy_folder_in(from, scratch / "ws" / "Copy", {});
  ASSERT_TRUE(copied) << copied.error().text;
  EXPECT_EQ(entries_below(scratch / "ws"), (std::vector<std::string>{"Copy", "Copy/Sub", "Copy/Sub/b.md", "Copy/a.md"}))
      << (device ? "with a device" : "without a device");
}

// Swaps the folder `copy_swap_from` for a link to `copy_swap_to` the first time a folder of the copy has
// been listed, between the listing and the entering of its folders.
fs::path copy_swap_from;
fs::path copy_swap_to;
void copy_swap_after_listing(int step) {
  // The emptied `copy_swap_from` doubles as the "done" flag: later calls return here, and the test
  // reads it to learn that the swap took place.
  if (step != 15 || copy_swap_from.empty()) return;
  fs::rename(copy_swap_from, copy_swap_from.parent_path() / "Moved away");
  fs::create_directory_symlink(copy_swap_to, copy_swap_from);
  copy_swap_from.clear();
}

TEST(CopyFolderIn, AFolderSwappedForALinkDuringTheCopyIsNotFollowed) {
  testing::ScratchFolder scratch;
  const fs::path from = notes_to_copy(scratch);
  write_text(scratch / "Private" / "secret.md", "secret");
  // Both globals must be set before the seam is installed, because the seam does nothing while
  // `copy_swap_from` is empty.
  copy_swap_from = from / "Sub";
  copy_swap_to = scratch / "Private";
  install_bring_in_step_seam(&copy_swap_after_listing);
  auto copied = copy_folder_in(from, scratch / "ws" / "Copy", {});
  // Removed before the assertions, since a failing ASSERT returns at once and would leave the seam
  // installed for later tests.
  install_bring_in_step_seam(nullptr);
  ASSERT_TRUE(copy_swap_from.empty()) << "the seam never ran";
  ASSERT_TRUE(copied) << copied.error().text;
  // Sub was a folder when listed and a link when entered, so it is dropped without failing the
  // copy. "Moved away" came after the listing and is missing as well.
  EXPECT_EQ(entries_below(scratch / "ws"), (std::vector<std::string>{"Copy", "Copy/a.md"}));
}

}  // namespace
}  // namespace tavlen::bring_in
