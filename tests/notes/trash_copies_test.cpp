// The record of trash copies that may be written again: its bound per channel, and which copies it
// takes in.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "notes/trash.h"
#include "notes/trash_copies.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::notes {
namespace {
namespace fs = std::filesystem;
using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;

TEST(TrashCopyRecord, KeepsEachChannelsLatestCopiesUpToItsLimit) {
  using Copy = std::tuple<fs::path, std::string, std::string>;
  TrashCopyRecord record(3);
  const fs::path a = "/channels/A", b = "/channels/B";
  auto kept = [&](const std::vector<std::pair<Copy, bool>>& cases) {
    for (const auto& [copy, want] : cases) {
      const auto& [root, name, path] = copy;
      EXPECT_EQ(record.written_for(root, name, path), want) << root << " " << name << " " << path;
    }
  };
  const std::vector<Copy> written = {{a, "n1", "P"}, {a, "n2", "P"}, {a, "n3", "Q"}, {b, "n1", "P"},
                                     {a, "n1", "P"},   // written again: n2 is now the oldest
                                     {a, "n4", "P"}};  // one over the limit: n2 goes
  for (const auto& [root, name, path] : written) record.note(root, name, path);
  kept({{{a, "n1", "P"}, true}, {{a, "n2", "P"}, false}, {{a, "n3", "Q"}, true}, {{a, "n3", "P"}, false},
        {{a, "n4", "P"}, true}, {{b, "n1", "P"}, true}, {{b, "n4", "P"}, false}});
  // A name another note's copy takes later is that note's alone.
  record.note(a, "n3", "R");
  kept({{{a, "n3", "R"}, true}, {{a, "n3", "Q"}, false}, {{a, "n1", "P"}, true}, {{a, "n4", "P"}, true}});
}

TEST(ChannelTrash, OnlyAChannelsOwnCopiesAreWrittenAgainInPlace) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  auto channel = write_copy_to_trash(root, "x.md", "s", "one");
  ASSERT_TRUE(channel) << channel.error();
  auto again = write_copy_to_trash(root, "x.md", "s", "one two", *channel);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_text(root / *channel), "one two");
  // The settings folder's copies are never rewritten, so the record holds none of them.
  auto settings = write_labelled_copy_to_trash(root, "Label/x.md", "s", "kept");
  ASSERT_TRUE(settings) << settings.error();
  auto refused = write_copy_to_trash(root, "Label/x.md", "s", "over", *settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not a trash copy of this note");
  EXPECT_EQ(read_text(root / *settings), "kept");
}

}  // namespace
}  // namespace tavlen::notes
