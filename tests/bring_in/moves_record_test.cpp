/*
 * Tests the JSON record of folders that were moved: reading and replacing it, dropping entries,
 * deciding which ones are still live, and forming the paths around a move. A plain read leaves the
 * file alone, while a read for update sets an unreadable one aside first. An entry stays live as
 * long as it is recent enough and the folder at its place still has the recorded id.
 */
#include "bring_in/moves_record.h"

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

TEST(MovesRecord, AnUnreadableRecordIsKeptAsideBeforeItIsReplaced) {
  testing::ScratchFolder scratch;
  const fs::path record = scratch / "moved-folders.json";
  EXPECT_TRUE(read_moves_record(record).empty());
  EXPECT_TRUE(read_moves_record_for_update(record).value().empty());
  // A missing record is simply empty, and neither kind of read creates a file.
  EXPECT_EQ(testing::count_entries(scratch.path()), 0);

  // The third text is well-formed JSON, but its entry lacks the id and time, and that makes the
  // whole record count as unreadable.
  for (const char* text : {"not json", "{}", R"({"moves":[{"from":"/a","to":"/b"}]})"}) {
    write_text(record, text);
    EXPECT_TRUE(read_moves_record(record).empty()) << text;
    EXPECT_EQ(read_text(record), text) << "a plain read changes nothing";
    ASSERT_TRUE(read_moves_record_for_update(record).value().empty()) << text;
    EXPECT_FALSE(fs::exists(record)) << text;
  }
  int aside = 0;
  for (auto& entry : fs::directory_iterator(scratch.path())) {
    aside += entry.path().filename().string().starts_with("moved-folders.json.unreadable-");
  }
  // Three rounds leave three files, so a later one does not overwrite an earlier one.
  EXPECT_EQ(aside, 3);
}

TEST(MovesRecord, WritesIndentedAndDropsEveryEqualEntryOnly) {
  testing::ScratchFolder scratch;
  const fs::path record = scratch / "moved-folders.json";
  const MovedEntry a{"/x/Notes", "/w/Notes", "c1", 10};
  const MovedEntry b{"/x/Other", "/w/Other", "c2", 11};
  ASSERT_TRUE(write_moves_record(record, {a, a, b}));
  EXPECT_EQ(read_moves_record(record), (std::vector<MovedEntry>{a, a, b}));

  // A doubled or trailing slash does not make a path different, and both copies of `a` go in one
  // call.
  ASSERT_TRUE(drop_moves_entry(record, {"/x//Notes/", "/w/Notes", "c1", 10}));
  EXPECT_EQ(read_moves_record(record), std::vector<MovedEntry>{b});
  const auto before = fs::last_write_time(record);
  ASSERT_TRUE(drop_moves_entry(record, {"/x/notes", "/w/Notes", "c1", 10}));  // letter case counts
  // When nothing matches, the file is not even rewritten, so its time stays the same.
  EXPECT_EQ(fs::last_write_time(record), before);
  ASSERT_TRUE(drop_moves_entry(record, b));
  EXPECT_EQ(read_text(record), "{\n  \"moves\": []\n}");

  // 0xff cannot occur in UTF-8, so the entry has no JSON form. The write fails and the old record
  // stays whole.
  EXPECT_FALSE(write_moves_record(record, {{"/x/\xff", "/w/a", "c1", 1}}));
  EXPECT_EQ(read_text(record), "{\n  \"moves\": []\n}");
}

TEST(MovesRecord, PruningKeepsAnEntryForLessThanAWeekWhileItsFolderStays) {
  testing::ScratchFolder scratch;
  fs::create_directories(scratch / "Notes");
  const std::string id = folder_id(scratch / "Notes").value();
  const std::uint64_t now = 1'000'000'000;
  const std::string to = (scratch / "Notes").string();
  // A week is 7 * 86,400 = 604,800 seconds: one second less is live, exactly that is not.
  EXPECT_TRUE(is_live_move_entry(now, {"/a", to, id, now - 604'799}));
  EXPECT_FALSE(is_live_move_entry(now, {"/a", to, id, now - 604'800}));
  // A time ahead of the clock counts as live. A bare unsigned subtraction would wrap round to a
  // huge age here.
  EXPECT_TRUE(is_live_move_entry(now, {"/a", to, id, now + 50}));
  EXPECT_FALSE(is_live_move_entry(now, {"/a", to, id + "0", now}));
  EXPECT_FALSE(is_live_move_entry(now, {"/a", (scratch / "gone").string(), id, now}));

  // A rename keeps the id; a new folder in its place does not.
  fs::rename(scratch / "Notes", scratch / "Moved");
  EXPECT_EQ(folder_id(scratch / "Moved").value(), id);
  // The link leads to the folder with the right id, so a check that followed it would wrongly find
  // the entry live.
  fs::create_directory_symlink(scratch / "Moved", scratch / "Notes");
  EXPECT_FALSE(is_live_move_entry(now, {"/a", to, id, now})) << "a link at the place is not the folder";
}

TEST(MovesRecord, LinkNameAndCanonicalParentForm) {
  EXPECT_EQ(moved_link_name("/work/Notes").value(), fs::path("/work/Notes (moved to Tavlen)"));
  // Neither "/" nor a path ending in ".." has a last name to add the suffix to.
  EXPECT_EQ(moved_link_name("/").has_value(), false);
  EXPECT_EQ(moved_link_name("/work/..").has_value(), false);

  testing::ScratchFolder scratch;
  fs::create_directories(scratch / "real");
  fs::create_directory_symlink(scratch / "real", scratch / "via");
  // The parent is resolved and the last name is added back untouched, so the target itself need
  // not exist yet. If the parent is missing too, the path comes back unchanged.
  EXPECT_EQ(canonical_parent_path(scratch / "via" / "not-yet"), fs::canonical(scratch / "real") / "not-yet");
  EXPECT_EQ(canonical_parent_path(scratch / "missing" / "x"), scratch / "missing" / "x");
}

}  // namespace
}  // namespace tavlen::bring_in
