/*
 * Checks opening folders below an already open folder, and then working on names inside them,
 * without a symbolic link ever being followed. The first two tests run their cases through both
 * entries of kWalks, so the two walks have to agree on results and kinds of error. Each walk gets
 * a Tree of its own on disk, whose root is opened as the base handle. What a handle refers to is
 * compared with what a path refers to by inode number. The later tests keep a folder handle and
 * pass single names to the functions ending in _at.
 */
#include "platform/beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

namespace fs = std::filesystem;
using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

using OpenBeneath = std::function<std::expected<FileHandle, BeneathError>(int, std::string_view, bool)>;

// Both walks: openat2 where the kernel has it, and one name at a time.
const std::pair<const char*, OpenBeneath> kWalks[] = {
    {"openat2 or fallback", &open_folder_beneath},
    {"name by name", &detail::open_folder_name_by_name},
};

ino_t inode_of(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

// lstat does not follow a link in the last place, so a link gives its own inode and cannot pass
// for the folder it points to.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// root/a/b (folders), root/file, root/a/out -> outside, root/dangling -> nowhere.
struct Tree {
  // Declared first: root and outside are built from it, and members are initialised in the order
  // of their declaration.
  ScratchFolder dir;
  fs::path root = dir / "root";
  // A sibling of root, so whatever turns up here has left the base folder.
  fs::path outside = dir / "outside";
  Tree() {
    fs::create_directories(root / "a/b");
    write_text(root / "file", "f");
    write_text(outside / "secret", "keep");
    fs::create_directory_symlink(outside, root / "a/out");
    // The target is never made. A walk that followed this link while making folders would create
    // it, which a later test looks for.
    fs::create_symlink(dir / "nowhere", root / "dangling");
  }
};

TEST(OpenFolderBeneath, OpensFoldersAndRefusesLinksFilesAndEscapes) {
  for (const auto& [walk_name, walk] : kWalks) {
    SCOPED_TRACE(walk_name);
    Tree tree;
    auto base = open_folder(tree.root);
    ASSERT_TRUE(base);
    // The doubled and the trailing slash add no names of their own: this has to open a/b.
    auto b = walk(base->fd(), "a//b/", false);
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(inode_of(b->fd()), inode_of(tree.root / "a/b"));
    // An empty path names the base folder itself.
    auto self = walk(base->fd(), "", false);
    ASSERT_TRUE(self);
    EXPECT_EQ(inode_of(self->fd()), inode_of(tree.root));

    // The first name that cannot be entered decides the kind: a/out/x is refused for the link
    // although outside has no x, and file/x for the file. A dangling link counts as Link, not
    // Missing, because its target is not looked at. Paths that climb or start at the top are
    // reported as Link too, even ../root, which would lead back to the base.
    const std::pair<const char*, BeneathFailure> refused[] = {
        {"a/out", BeneathFailure::Link},
        {"a/out/x", BeneathFailure::Link},
        {"dangling", BeneathFailure::Link},
        {"file", BeneathFailure::NotFolder},
        {"file/x", BeneathFailure::NotFolder},
        {"missing/x", BeneathFailure::Missing},
        {"../root", BeneathFailure::Link},
        {"a/../../outside", BeneathFailure::Link},
        {"/tmp", BeneathFailure::Link},
    };
    for (const auto& [relative, kind] : refused) {
      auto opened = walk(base->fd(), relative, false);
      ASSERT_FALSE(opened) << relative;
      EXPECT_EQ(opened.error().kind, kind) << relative << ": " << opened.error().message;
      EXPECT_TRUE(opened.error().message.ends_with(")")) << opened.error().message;
    }
  }
}

TEST(OpenFolderBeneath, MakesMissingFoldersButNothingThroughALink) {
  for (const auto& [walk_name, walk] : kWalks) {
    SCOPED_TRACE(walk_name);
    // A new tree for each walk: the second would otherwise find the folders the first one made and
    // pass without making any.
    Tree tree;
    auto base = open_folder(tree.root);
    ASSERT_TRUE(base);
    // a/b exists already, while new and er are both missing, so two levels have to be made in one
    // call.
    auto made = walk(base->fd(), "a/b/new/er", true);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(inode_of(made->fd()), inode_of(tree.root / "a/b/new/er"));
    for (const char* through : {"a/out/made", "dangling/made", "file/made"}) {
      auto refused = walk(base->fd(), through, true);
      ASSERT_FALSE(refused) << through;
    }
    // A refusal alone does not prove that nothing was made on the way, so both places the links
    // lead to are checked.
    EXPECT_FALSE(fs::exists(tree.outside / "made"));
    EXPECT_FALSE(fs::exists(tree.dir / "nowhere"));
  }
}

// A handle is bound to the folder it opened: work through it after the folder was moved and a
// link to another folder took its name still lands in the moved folder.
TEST(OpenFolderBeneath, AHandleFollowsItsFolderNotItsName) {
  Tree tree;
  auto base = open_folder(tree.root);
  ASSERT_TRUE(base);
  auto a = open_folder_beneath(base->fd(), "a", false);
  ASSERT_TRUE(a);
  fs::rename(tree.root / "a", tree.root / "moved");
  fs::create_directory_symlink(tree.outside, tree.root / "a");
  auto file = create_new_file_at(a->fd(), "new.md", 0644);
  ASSERT_TRUE(file);
  EXPECT_TRUE(fs::exists(tree.root / "moved/new.md"));
  EXPECT_FALSE(fs::exists(tree.outside / "new.md"));
  ASSERT_TRUE(remove_file_at(a->fd(), "new.md"));
  EXPECT_FALSE(fs::exists(tree.root / "moved/new.md"));
}

TEST(EntriesAt, StatusReadsAndChangesNeverFollowALink) {
  Tree tree;
  // Five bytes, for the size read below. The chmod sets the mode outright, so the 0640 expected
  // later does not depend on the umask.
  write_text(tree.root / "a/n.md", "12345");
  ::chmod((tree.root / "a/n.md").c_str(), 0640);
  auto base = open_folder(tree.root);
  auto a = open_folder_beneath(base->fd(), "a", false);
  ASSERT_TRUE(a);

  auto note = entry_status_at(a->fd(), "n.md");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->kind, EntryKind::File);
  EXPECT_EQ(note->size, 5u);
  // Permission bits only, without the bits for the type of file that st_mode also carries.
  EXPECT_EQ(note->mode, 0640u);
  EXPECT_EQ(note->owner, ::geteuid());
  EXPECT_EQ(entry_status_at(a->fd(), "out")->kind, EntryKind::Link);
  EXPECT_EQ(entry_status_at(a->fd(), "b")->kind, EntryKind::Folder);
  // A missing name is an answer, not an error: the result holds a status whose kind is Missing.
  EXPECT_EQ(entry_status_at(a->fd(), "gone")->kind, EntryKind::Missing);

  // The errors are plain errno values. The link itself takes up the name, so creating a file or
  // folder there gives EEXIST, and removing it as a folder gives ENOTDIR although it points to
  // one.
  EXPECT_EQ(open_for_reading_at(a->fd(), "out").error(), ELOOP);
  EXPECT_EQ(create_new_file_at(a->fd(), "out", 0644).error(), EEXIST);
  EXPECT_EQ(make_folder_at(a->fd(), "out").error(), EEXIST);
  EXPECT_EQ(remove_empty_folder_at(a->fd(), "out").error(), ENOTDIR);
  // Removing the link removes the link only.
  ASSERT_TRUE(remove_file_at(a->fd(), "out"));
  EXPECT_EQ(read_text(tree.outside / "secret"), "keep");

  ASSERT_TRUE(make_folder_at(a->fd(), "c"));
  EXPECT_EQ(make_folder_at(a->fd(), "c").error(), EEXIST);
  write_text(tree.root / "a/c/x", "x");
  EXPECT_EQ(remove_empty_folder_at(a->fd(), "c").error(), ENOTEMPTY);
}

TEST(EntriesAt, ModeAndOwnerAreCopiedOntoAnOpenFile) {
  ScratchFolder dir;
  auto folder = open_folder(dir.path());
  ASSERT_TRUE(folder);
  auto file = create_new_file_at(folder->fd(), "copy", 0666);
  ASSERT_TRUE(file);
  // Our own owner and group: only the mode changes.
  ASSERT_TRUE(copy_mode_and_owner(file->fd(), 0600, ::geteuid(), ::getegid()));
  EXPECT_EQ(entry_status_at(folder->fd(), "copy")->mode, 0600u);
  // Root gives the file away; anyone else is refused that quietly and keeps the file.
  const bool root = ::geteuid() == 0;
  // An id that differs from the caller's either way: root is 0 and gives the file to 65534, while
  // another user may not give it to 0.
  const std::uint32_t other = root ? 65534 : 0;
  ASSERT_TRUE(copy_mode_and_owner(file->fd(), 0640, other, other));
  auto status = entry_status_at(folder->fd(), "copy");
  // The new mode has to be set even when the change of owner was refused.
  EXPECT_EQ(status->mode, 0640u);
  EXPECT_EQ(status->owner, root ? other : ::geteuid());
}

}  // namespace
}  // namespace tavlen::platform
