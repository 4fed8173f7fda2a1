#include "bring_in/system_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;

const std::string kTail = "), so it can't be turned into a channel.";

std::string is_text(const fs::path& p) { return "That is one of the system's own folders (" + p.string() + kTail; }
std::string inside_text(const fs::path& p) {
  return "That is inside one of the system's own folders (" + p.string() + kTail;
}
std::string holds_text(const fs::path& p) {
  return "That holds the system's own folders (" + p.string() + kTail + " Pick a smaller folder instead.";
}

// A stand-in system in a scratch folder: a folder kept whole, one kept only as itself with a whole
// folder inside it, a link to a kept folder, and an entry that does not exist here.
TEST(SystemFolders, IsInsideOrHoldsByTheTable) {
  testing::ScratchFolder scratch;
  const fs::path root = fs::canonical(scratch.path());
  for (const char* folder : {"usr/share", "var/lib/dpkg", "var/home/me", "other", "etc"}) {
    fs::create_directories(root / folder);
  }
  fs::create_directory_symlink(root / "usr", root / "bin");
  const std::vector<SystemFolder> table = {{root / "missing", true}, {root / "bin", true}, {root / "var", false},
                                           {root / "var/lib", true}, {root / "etc", true}};
  struct Case {
    fs::path folder;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {root / "usr", is_text(root / "usr")},  // through the link, shown as the folder it leads to
      {root / "usr/share", inside_text(root / "usr")},
      {root / "var", is_text(root / "var")},
      {root / "var/home/me", std::nullopt},  // inside a folder kept only as itself
      {root / "var/home", std::nullopt},
      {root / "var/lib", is_text(root / "var/lib")},
      {root / "var/lib/dpkg", inside_text(root / "var/lib")},
      {root, holds_text(root / "usr")},  // the first in table order that exists
      {root / "other", std::nullopt},
      {root / "etcetera", std::nullopt},  // a name that begins like one is not inside it
  };
  for (const Case& c : cases) EXPECT_EQ(refuse_system_folder(c.folder, table), c.refusal) << c.folder;
}

TEST(SystemFolders, ThisComputersTableRefusesItsOwnFoldersOnly) {
  EXPECT_EQ(refuse_system_folder("/etc", system_folders()), is_text("/etc"));
  EXPECT_EQ(refuse_system_folder(fs::canonical("/usr/share"), system_folders()), inside_text("/usr"));
  EXPECT_EQ(refuse_system_folder("/", system_folders()), holds_text("/usr"));
  testing::ScratchFolder scratch;  // a folder inside the temporary folder is the person's
  EXPECT_EQ(refuse_system_folder(fs::canonical(scratch.path()), system_folders()), std::nullopt);
}

TEST(SystemFolders, AFolderOfAnotherOwnerIsRefused) {
  testing::ScratchFolder scratch;
  const std::uint32_t me = ::geteuid();
  EXPECT_EQ(refuse_other_users_folder(scratch.path(), me), std::nullopt);
  EXPECT_EQ(refuse_other_users_folder(scratch.path(), me + 1),
            "That folder belongs to another user of this computer, so it can't be turned into a channel.");
  EXPECT_EQ(refuse_other_users_folder(scratch / "missing", me + 1), std::nullopt);
}

}  // namespace
}  // namespace tavlen::bring_in
