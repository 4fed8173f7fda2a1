// Former paths through the shipped `set_former_paths` command on a real channel index: the table
// is replaced whole, an unchanged listing writes nothing, and links follow the former paths.
#include "index/former_paths.h"

#include <gtest/gtest.h>

#include "support/index_command_channel.h"

namespace tavlen::index {
namespace {

using testing::rows;
using testing::value;
using Lines = std::vector<std::string>;

class FormerPathsTest : public testing::CommandChannelTest {
 protected:
  core::Answer set(const std::string& pairs) {
    return call("set_former_paths", "{\"pairs\":" + pairs + "}");
  }
  Lines stored() { return rows(c(), "SELECT note_id, rel_path FROM note_former_paths ORDER BY 1, 2"); }
  std::string target_of_link_from(const std::string& path) {
    return value(c(), "SELECT coalesce(dst_note_id, 'NULL') FROM links WHERE src_note_id = '" +
                          id_of(path) + "'");
  }
};

// A renamed note is reached again by the links written to its old path, and loses them when the
// listing drops that path; an unchanged listing, in any order or with repeats, answers false.
TEST_F(FormerPathsTest, LinksToAnOldPathFollowTheListing) {
  note("moved/place.md", "the note that moved");
  note("src.md", "see [[old/place]]");
  open();
  std::string moved = id_of("moved/place.md");
  ASSERT_EQ(target_of_link_from("src.md"), "NULL");

  std::string listing = "[[\"" + moved + "\",[\"old/place.md\",\"older.md\"]],[\"~elsewhere\",[\"x.md\"]]]";
  auto first = set(listing);
  ASSERT_EQ(first.kind, core::Answer::Kind::json) << first.data;
  EXPECT_EQ(first.data, "true");
  EXPECT_EQ(stored(), (Lines{moved + "|old/place.md", moved + "|older.md", "~elsewhere|x.md"}));
  EXPECT_EQ(target_of_link_from("src.md"), moved);

  for (const std::string& same :
       {listing, "[[\"~elsewhere\",[\"x.md\",\"x.md\"]],[\"" + moved + "\",[\"older.md\"]],[\"" +
                     moved + "\",[\"old/place.md\"]],[\"nobody\",[]]]"}) {
    EXPECT_EQ(set(same).data, "false") << same;
  }

  // A note sent with no paths, or not sent at all, loses its former paths.
  EXPECT_EQ(set("[[\"" + moved + "\",[]]]").data, "true");
  EXPECT_EQ(stored(), Lines{});
  EXPECT_EQ(target_of_link_from("src.md"), "NULL");
  EXPECT_EQ(set("[]").data, "false");
}

// Malformed elements are refused with the argument text before the guard runs, so even with no
// channel open; the table is untouched.
TEST_F(FormerPathsTest, MalformedPairsAreRefusedBeforeAnythingIsRead) {
  for (const char* pairs : {"[[\"a\",[\"x.md\"],\"extra\"]]", "[[\"a\",[\"x.md\",3]]]", "[[\"a\"]]",
                            "[\"a\"]", "[[3,[\"x.md\"]]]", "{}"}) {
    auto refused = set(pairs);
    EXPECT_EQ(refused.kind, core::Answer::Kind::error) << pairs;
    EXPECT_TRUE(refused.data.starts_with("invalid args `pairs` for command `set_former_paths`:"))
        << refused.data;
  }
  EXPECT_EQ(set("[]").data, "no channel is open");
  std::uint64_t epoch = open();
  auto stale = call("set_former_paths",
                    "{\"pairs\":[[\"a\",[\"x.md\"]]],\"expectedEpoch\":" + std::to_string(epoch + 7) + "}");
  EXPECT_TRUE(stale.data.starts_with("vault-mismatch")) << stale.data;
  EXPECT_EQ(stored(), Lines{});
}

// A failure part way rolls the whole call back: the old rows and link targets stay.
TEST_F(FormerPathsTest, AFailureKeepsTheOldRows) {
  note("moved.md", "m");
  note("src.md", "[[old]]");
  std::string moved = id_of("moved.md");
  ASSERT_TRUE(replace_former_paths(c(), {{moved, {"old.md"}}}));
  ASSERT_EQ(target_of_link_from("src.md"), moved);
  ASSERT_TRUE(c().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON note_former_paths "
                       "WHEN NEW.rel_path = 'bad.md' BEGIN SELECT RAISE(ABORT, 'refused here'); END"));
  auto failed = replace_former_paths(c(), {{"other", {"new.md", "bad.md"}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "refused here");
  EXPECT_EQ(stored(), Lines{moved + "|old.md"});
  EXPECT_EQ(target_of_link_from("src.md"), moved);
}

}  // namespace
}  // namespace tavlen::index
