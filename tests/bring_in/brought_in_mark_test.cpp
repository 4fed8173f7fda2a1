/*
 * Pins down how the broughtIn key of a folder's .context/config.json is read and written. Reading
 * sorts the folder as own, free or unknown. Marking answers true when the record carries the given
 * id afterwards, false when the folder is not to be marked, and an error when the record is not
 * readable JSON. The tests compare the record's exact text after a call to tell whether it was
 * rewritten.
 */
#include "bring_in/brought_in_mark.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/file_text.h"
#include "support/scratch_folder.h"
#include "vaults/brought_in_state.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using vaults::BroughtInState;
using vaults::read_brought_in_state;

class BroughtInMark : public ::testing::Test {
 protected:
  // Makes .context but no config.json, which is the state in which a first mark can be written.
  void SetUp() override { fs::create_directories(folder_ / ".context"); }
  // The stream is a temporary, so the file is replaced, flushed and closed by the end of the
  // statement, before the next call reads it.
  void write(const std::string& text) { std::ofstream(config(), std::ios::binary) << text; }
  fs::path config() const { return folder_ / ".context" / "config.json"; }
  testing::ScratchFolder scratch_;
  fs::path folder_ = scratch_ / "channel";
};

TEST_F(BroughtInMark, StateOfEachRecord) {
  struct Case {
    const char* text;  // nullptr: no config.json
    BroughtInState state;
  };
  // `own` needs a non-empty text in broughtIn and a serverVaultId that is absent, empty or equal
  // to it: c1 with c1 is own, c1 with c2 is free. Text that does not parse to an object is
  // unknown, not free.
  const Case cases[] = {
      {nullptr, BroughtInState::free},
      {R"({"broughtIn":"c1"})", BroughtInState::own},
      {R"({"broughtIn":"c1","serverVaultId":"c1"})", BroughtInState::own},
      {R"({"broughtIn":"c1","serverVaultId":""})", BroughtInState::own},
      {R"({"broughtIn":"c1","serverVaultId":"c2"})", BroughtInState::free},
      {R"({"broughtIn":"","serverVaultId":"c2"})", BroughtInState::free},
      {R"({"broughtIn":7})", BroughtInState::free},
      {"[1]", BroughtInState::unknown},
      {"{", BroughtInState::unknown},
      {"{\"broughtIn\":\"\xff\"}", BroughtInState::unknown},
  };
  for (const auto& c : cases) {
    fs::remove(config());
    if (c.text) write(c.text);
    EXPECT_EQ(read_brought_in_state(folder_), c.state) << (c.text ? c.text : "no record");
  }
  fs::remove(config());
  // A folder in the record's place exists but cannot be read as a record, so it must not pass for
  // a missing one.
  fs::create_directory(config());
  EXPECT_EQ(read_brought_in_state(folder_), BroughtInState::unknown);
}

TEST_F(BroughtInMark, MarkWritesOnlyWhenTheFolderIsFreeToMark) {
  // An empty id marks nothing, even in a folder that is free.
  EXPECT_FALSE(mark_brought_in_record(folder_, "").value());
  EXPECT_FALSE(fs::exists(config()));
  ASSERT_TRUE(mark_brought_in_record(folder_, "c1").value());
  EXPECT_EQ(read_text(config()), R"({"broughtIn":"c1"})");
  EXPECT_EQ(read_brought_in_state(folder_), BroughtInState::own);

  // The extra spaces would be lost in a rewrite, so finding them again proves that the file was
  // left alone.
  write(R"({ "broughtIn" : "c1" })");
  EXPECT_TRUE(mark_brought_in_record(folder_, "c1").value());
  EXPECT_EQ(read_text(config()), R"({ "broughtIn" : "c1" })");  // already marked: untouched

  write(R"({"serverVaultId":"c2"})");
  EXPECT_FALSE(mark_brought_in_record(folder_, "c1").value());
  EXPECT_EQ(read_text(config()), R"({"serverVaultId":"c2"})");
  // A broughtIn of false is no mark, so it is replaced. The unrelated key `k` survives, and the
  // keys come out in alphabetical order.
  write(R"({"serverVaultId":"c1","broughtIn":false,"k":1})");
  EXPECT_TRUE(mark_brought_in_record(folder_, "c1").value());
  EXPECT_EQ(read_text(config()), R"({"broughtIn":"c1","k":1,"serverVaultId":"c1"})");

  // An array is valid JSON that cannot carry the key, which gives a plain no; the cut-off text
  // below gives an error instead.
  write("[1]");
  EXPECT_FALSE(mark_brought_in_record(folder_, "c1").value());
  write("{");
  // rfind from position 0 can match only at the start, so a result of 0 means that the message
  // begins this way, whatever detail follows.
  EXPECT_EQ(mark_brought_in_record(folder_, "c1").error().rfind(
                "Couldn't read the channel config " + config().string() + ": ", 0),
            0u);
  write("{\"k\":\"\xff\"}");
  EXPECT_FALSE(mark_brought_in_record(folder_, "c1").has_value());
  EXPECT_EQ(read_text(config()), "{\"k\":\"\xff\"}");
}

TEST_F(BroughtInMark, ContextThatIsMissingAFileOrALinkIsNeverMarked) {
  fs::remove_all(folder_ / ".context");
  EXPECT_EQ(read_brought_in_state(folder_), BroughtInState::free);
  EXPECT_FALSE(mark_brought_in_record(folder_, "c1").value());
  EXPECT_FALSE(fs::exists(folder_ / ".context"));

  testing::write_text(folder_ / ".context", "x");
  EXPECT_EQ(read_brought_in_state(folder_), BroughtInState::free);
  EXPECT_FALSE(mark_brought_in_record(folder_, "c1").value());
  fs::remove(folder_ / ".context");

  // The record behind the link would read as own, so `unknown` shows that a linked .context is not
  // followed. Marking uses c2 because a write through the link would then change the c1 checked
  // below.
  testing::write_text(scratch_ / "elsewhere" / "config.json", R"({"broughtIn":"c1"})");
  fs::create_directory_symlink(scratch_ / "elsewhere", folder_ / ".context");
  EXPECT_EQ(read_brought_in_state(folder_), BroughtInState::unknown);
  EXPECT_FALSE(mark_brought_in_record(folder_, "c2").value());
  EXPECT_EQ(read_text(scratch_ / "elsewhere" / "config.json"), R"({"broughtIn":"c1"})");

  // The path itself is used as sent: a link to a channel folder judges that folder's record.
  fs::remove(folder_ / ".context");
  fs::create_directories(scratch_ / "real" / ".context");
  testing::write_text(scratch_ / "real" / ".context" / "config.json", R"({"broughtIn":"c1"})");
  fs::create_directory_symlink(scratch_ / "real", scratch_ / "via");
  EXPECT_EQ(read_brought_in_state(scratch_ / "via"), BroughtInState::own);
}

}  // namespace
}  // namespace tavlen::bring_in
