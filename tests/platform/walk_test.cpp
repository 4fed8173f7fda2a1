#include "platform/walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "platform/beneath.h"
#include "platform/thread.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

std::set<std::string> walk_names(const std::filesystem::path& root, WalkResult* result = nullptr) {
  std::set<std::string> seen;
  WalkResult r = walk_folder(root, {}, [&](const WalkEntry& entry) {
    seen.insert(entry.path.lexically_relative(root).native() +
                (entry.kind == EntryKind::Link ? "@" : entry.kind == EntryKind::Folder ? "/" : ""));
    return WalkStep::Continue;
  });
  if (result) *result = r;
  return seen;
}

// A tree with links to a folder and a file, inside and outside the walked root.
struct LinkedTree {
  ScratchFolder dir;
  std::filesystem::path root = dir / "root";
  std::filesystem::path outside = dir / "outside";
  LinkedTree() {
    write_text(root / "a.md", "a");
    write_text(root / "sub/b.md", "b");
    write_text(outside / "secret.md", "keep me");
    std::filesystem::create_directory_symlink(outside, root / "sub/linked");
    std::filesystem::create_symlink(outside / "secret.md", root / "file-link");
    std::filesystem::create_directory_symlink(root / "sub", root / "loop");
  }
};

TEST(Walk, ReportsLinksAsEntriesAndNeverEntersThem) {
  LinkedTree tree;
  WalkResult result;
  EXPECT_EQ(walk_names(tree.root, &result),
            (std::set<std::string>{"a.md", "sub/", "sub/b.md", "sub/linked@", "file-link@",
                                   "loop@"}));
  EXPECT_TRUE(result.complete());
  EXPECT_EQ(result.entries, 6u);

  // The root itself is followed when it is a link.
  std::filesystem::create_directory_symlink(tree.root, tree.dir / "root-link");
  EXPECT_EQ(walk_names(tree.dir / "root-link").size(), 6u);
}

TEST(Walk, StopsAtTheEntryLimitAndWhenTold) {
  ScratchFolder dir;
  for (int i = 0; i < 3; ++i) write_text(dir / ("f" + std::to_string(i)) / "n.md", "x");
  auto walk = [&](std::size_t limit) {
    WalkOptions options;
    options.max_entries = limit;
    return walk_folder(dir.path(), options, [](const WalkEntry&) { return WalkStep::Continue; });
  };
  EXPECT_EQ(walk(6).end, WalkEnd::Complete);  // exactly the limit: complete
  WalkResult cut = walk(5);
  EXPECT_EQ(cut.end, WalkEnd::LimitReached);
  EXPECT_EQ(cut.entries, 5u);

  std::size_t visited = 0;
  WalkResult stopped = walk_folder(dir.path(), {}, [&](const WalkEntry&) {
    return ++visited == 2 ? WalkStep::Stop : WalkStep::Continue;
  });
  EXPECT_EQ(stopped.end, WalkEnd::Stopped);
  EXPECT_EQ(visited, 2u);

  WalkResult skipped = walk_folder(dir.path(), {}, [](const WalkEntry& entry) {
    return entry.name == "f1" ? WalkStep::SkipChildren : WalkStep::Continue;
  });
  EXPECT_EQ(skipped.entries, 5u);
}

TEST(Walk, UnlistableFoldersAreSkippedOrEndTheWalk) {
  ScratchFolder dir;
  WalkResult skipped = walk_folder(dir / "missing", {}, [](const WalkEntry&) {
    return WalkStep::Continue;
  });
  EXPECT_EQ(skipped.end, WalkEnd::Complete);
  EXPECT_EQ(skipped.unlistable_folders, 1u);
  EXPECT_EQ(skipped.first_error, ENOENT);

  WalkOptions strict;
  strict.stop_at_unlistable = true;
  EXPECT_EQ(walk_folder(dir / "missing", strict, [](const WalkEntry&) {
              return WalkStep::Continue;
            }).end,
            WalkEnd::Unlistable);
}

TEST(Walk, StatusGivesSizeAndTime) {
  ScratchFolder dir;
  write_text(dir / "n.md", "12345");
  WalkOptions options;
  options.with_status = true;
  walk_folder(dir.path(), options, [](const WalkEntry& entry) {
    EXPECT_EQ(entry.size, 5u);
    EXPECT_GT(entry.modified_ns, 1'500'000'000LL * 1'000'000'000);
    return WalkStep::Continue;
  });
}

// The entry at `path`, removed through its open parent folder.
std::expected<void, std::string> remove_tree_by_path(const std::filesystem::path& path) {
  auto parent = open_folder(path.parent_path());
  if (!parent) return std::unexpected(parent.error().message);
  return remove_tree_at(parent->fd(), path.filename().native());
}

TEST(RemoveTree, RemovesLinksButNeverWhatTheyPointAt) {
  LinkedTree tree;
  ASSERT_TRUE(remove_tree_by_path(tree.root));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree.root)));
  EXPECT_EQ(read_text(tree.outside / "secret.md"), "keep me");

  // A link given as the path is removed itself.
  std::filesystem::create_directory_symlink(tree.outside, tree.dir / "top-link");
  ASSERT_TRUE(remove_tree_by_path(tree.dir / "top-link"));
  EXPECT_EQ(read_text(tree.outside / "secret.md"), "keep me");

  auto missing = remove_tree_by_path(tree.dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Deep trees are walked and deleted with an explicit stack: a thread with a small stack copes.
TEST(RemoveTree, DeepTreeOnASmallStack) {
  ScratchFolder dir;
  std::filesystem::path deep = dir.path();
  for (int level = 0; level < 1000; ++level) {
    deep /= "d";
    ASSERT_TRUE(std::filesystem::create_directory(deep)) << level;
  }
  write_text(deep / "bottom.md", "x");

  std::size_t entries = 0;
  bool removed = false;
  auto thread = start_thread(64 * 1024, [&] {
    entries = walk_folder(dir / "d", {}, [](const WalkEntry&) { return WalkStep::Continue; })
                  .entries;
    removed = remove_tree_by_path(dir / "d").has_value();
  });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_EQ(entries, 1000u);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(std::filesystem::exists(dir / "d"));
}

// A folder swapped for a link after it was listed, before it is entered, is not entered: the walk
// opens it from the root by descriptor and meets the link.
TEST(Walk, AFolderSwappedForALinkMeanwhileIsNotEntered) {
  LinkedTree tree;
  std::set<std::string> seen;
  bool swapped = false;
  WalkResult result = walk_folder(tree.root, {}, [&](const WalkEntry& entry) {
    seen.insert(entry.path.lexically_relative(tree.root).native());
    if (!swapped && entry.name == "sub") {
      std::filesystem::rename(tree.root / "sub", tree.dir / "sub-away");
      std::filesystem::create_directory_symlink(tree.outside, tree.root / "sub");
      swapped = true;
    }
    return WalkStep::Continue;
  });
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(seen.contains("sub/secret.md"));
  EXPECT_EQ(result.unlistable_folders, 1u);
  EXPECT_EQ(result.first_error, ELOOP);
}

TEST(Walk, BeneathNeverFollowsALinkOnTheWayToItsFolder) {
  LinkedTree tree;
  auto walk = [&](std::string_view below) {
    std::set<std::string> seen;
    WalkResult result = walk_folder_beneath(tree.root, below, {}, [&](const WalkEntry& entry) {
      seen.insert(entry.path.lexically_relative(tree.root).native());
      return WalkStep::Continue;
    });
    return std::pair{seen, result};
  };
  auto [inside, complete] = walk("sub");
  EXPECT_EQ(inside, (std::set<std::string>{"sub/b.md", "sub/linked"}));
  EXPECT_TRUE(complete.complete());
  for (std::string_view through : {"sub/linked", "loop", "loop/linked"}) {
    auto [seen, result] = walk(through);
    EXPECT_TRUE(seen.empty()) << through;
    EXPECT_EQ(result.first_error, ELOOP) << through;
  }
}

TEST(ListFolderAt, NamesAndKindsWithoutFollowingLinks) {
  LinkedTree tree;
  auto folder = open_folder(tree.root);
  ASSERT_TRUE(folder);
  auto listed = list_folder_at(folder->fd());
  ASSERT_TRUE(listed);
  std::set<std::string> seen;
  for (const auto& entry : *listed)
    seen.insert(entry.name + (entry.kind == EntryKind::Link ? "@" : entry.kind == EntryKind::Folder ? "/" : ""));
  EXPECT_EQ(seen, (std::set<std::string>{"a.md", "sub/", "file-link@", "loop@"}));
}

}  // namespace
}  // namespace tavlen::platform
