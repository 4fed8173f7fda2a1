/*
 * Checks that a channel's folder tree lists the same with worker threads as with none. take_all
 * walks a listing from the root, picks the next folders from the entries it got, and turns each
 * folder into a line of text. The zero-thread walk supplies the expected lines, which walks with
 * 1, 4 and 8 threads must match in content and order. The second test covers a missing root and a
 * listing destroyed early.
 */
#include "index/channel_folders_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

namespace fs = std::filesystem;
using testing::TempChannel;

// Every folder the rebuild would take, in its order, as "folder: name[=mtime|?] ..." lines with
// the entries sorted (the file system's own order differs from folder to folder).
std::vector<std::string> take_all(ChannelFoldersListing& listing) {
  std::vector<std::string> lines;
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    std::string relative = stack.back();
    stack.pop_back();
    const ListedChannelFolder& folder = listing.folder(relative);
    std::map<std::string, std::string> entries;
    std::vector<std::string> inside;
    for (const ListedChannelEntry& entry : folder.entries) {
      std::string shown = entry.name;
      if (entry.kind == platform::EntryKind::Folder) shown += "/";
      if (entry.mtime) shown += "=" + std::to_string(*entry.mtime);
      entries[entry.name] = shown;
      if (entry.kind == platform::EntryKind::Folder && ChannelFoldersListing::entered(entry.name)) {
        inside.push_back(relative.empty() ? entry.name : relative + "/" + entry.name);
      }
    }
    std::string line = (relative.empty() ? "." : relative) + ":";
    for (const auto& [name, shown] : entries) line += " " + shown;
    lines.push_back(line);
    // Reverse iterators sort the names descending, so the smallest is pushed last and popped
    // first: a0 and everything under it come before a1.
    std::sort(inside.rbegin(), inside.rend());
    for (std::string& folder_inside : inside) stack.push_back(std::move(folder_inside));
  }
  return lines;
}

TEST(ChannelFoldersListing, ThreadsListWhatTheCallingThreadListsAndEnterOnlyTheRebuildsFolders) {
  TempChannel channel;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      channel.write("a" + std::to_string(a) + "/b" + std::to_string(b) + "/n.md", "# n\n");
      channel.write("a" + std::to_string(a) + "/b" + std::to_string(b) + "/picture.png", "png");
    }
  }
  channel.write("top.md", "# top\n");
  channel.write(".git/inside.md", "not entered\n");
  channel.write("node_modules/pkg/readme.md", "not entered\n");
  ChannelFoldersListing alone(channel.root(), 0);
  const std::vector<std::string> expected = take_all(alone);
  // The root, a0 to a5 and their 30 subfolders make 37 lines; .git and node_modules add none of
  // their own.
  ASSERT_EQ(expected.size(), 1u + 6 + 30);
  // The space after the slash also rules out an mtime on the folder, which would put "=" there.
  EXPECT_NE(expected.front().find(" .git/ "), std::string::npos) << expected.front();
  EXPECT_NE(expected.front().find(" node_modules/ "), std::string::npos) << expected.front();
  // Index 2 is a0/b0, after the root and a0: its note carries an mtime, its picture does not.
  EXPECT_NE(expected[2].find(" n.md="), std::string::npos) << expected[2];
  EXPECT_EQ(expected[2].find(" picture.png="), std::string::npos) << expected[2];
  for (unsigned threads : {1u, 4u, 8u}) {
    ChannelFoldersListing listing(channel.root(), threads);
    EXPECT_EQ(take_all(listing), expected) << threads << " threads";
  }
}

TEST(ChannelFoldersListing, AGoneChannelIsUnlistableAndAnEndBeforeEverythingIsTakenStopsTheThreads) {
  TempChannel channel;
  for (int a = 0; a < 50; ++a) channel.write("f" + std::to_string(a) + "/g/n.md", "# n\n");
  {
    // Only the root of 101 folders is taken before the scope ends, so the destructor has to finish
    // with the rest untaken.
    ChannelFoldersListing listing(channel.root(), 4);
    EXPECT_FALSE(listing.folder("").unlistable);
  }
  ChannelFoldersListing gone(channel.path("missing"), 4);
  EXPECT_TRUE(gone.folder("").unlistable);
  EXPECT_EQ(gone.folder("").error, ENOENT);
}

}  // namespace
}  // namespace tavlen::index
