// The sweep of stopped copies' staging folders from a workspace's folder: only a staging-named
// folder that holds the exact marker, of a process that no longer runs (or of this one), goes.
#include "bring_in/unfinished_copies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "bring_in/copy_folder_in.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using testing::entries_below;
using testing::write_text;

TEST(UnfinishedCopies, StagingNamesGiveTheirProcess) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> process;
  };
  // The process is the first of exactly three numbers after ".partial-", so a fourth number, a
  // missing one or a trailing letter gives none. The second case has ".partial-" twice, and the
  // numbers after the last one count. A leading dot and a name before ".partial-" are needed too.
  for (const Case& c : {Case{".Notes.partial-4312-1734480000000000000-0", 4312},
                        Case{".My.partial-notes.partial-7-1-2", 7}, Case{".Notes.partial-4312-17-0-1", std::nullopt},
                        Case{".Notes.partial-4312-17", std::nullopt}, Case{"Notes.partial-1-2-3", std::nullopt},
                        Case{".Notes.partial--1-2", std::nullopt}, Case{".Notes.partial-1-2-3x", std::nullopt},
                        Case{".partial-1-2-3", std::nullopt}}) {
    EXPECT_EQ(staging_folder_process(c.name), c.process) << c.name;
  }
}

TEST(UnfinishedCopies, SweepsOnlyMarkedStagingFoldersOfStoppedProcesses) {
  testing::ScratchFolder scratch;
  const fs::path ws = scratch / "ws";
  const std::string marker = unfinished_copy_marker_text();
  const std::string gone = "4194305";  // above the largest process id Linux hands out
  const std::string self = std::to_string(::getpid());
  // Makes a folder with one copied file, and with a marker only when a text is given, so a case
  // can lack the marker or hold a wrong one.
  auto staging = [&](const std::string& name, const std::optional<std::string>& text) {
    write_text(ws / name / "a.md", "copied");
    if (text) write_text(ws / name / kUnfinishedCopyMarker, *text);
  };
  staging(".Notes.partial-" + gone + "-100-0", marker);
  // This process is running, so a check for running processes alone would keep the folder; its own
  // id has to be let through.
  staging(".Deep.partial-" + self + "-100-1", marker);
  // A read-only file must not stop the removal, because on Linux deleting a file needs write
  // permission on its folder, not on the file.
  fs::permissions(ws / (".Deep.partial-" + self + "-100-1") / "a.md", fs::perms::owner_read);
  staging(".Live.partial-1-100-2", marker);                  // process 1 runs
  staging(".Unmarked.partial-" + gone + "-100-3", std::nullopt);  // cut off after the marker went
  // The marker's name is right but its text isn't, so the folder is kept as somebody's own.
  staging(".Mine.partial-" + gone + "-100-4", "my own notes\n");
  // The "x" where the second number belongs spoils the name, so even the exact marker doesn't
  // help.
  staging(".Shape.partial-" + gone + "-x-5", marker);
  // A marker in a folder with an ordinary name is not enough either.
  staging("Notes", marker);
  write_text(scratch / "elsewhere" / kUnfinishedCopyMarker, marker);
  fs::create_directory_symlink(scratch / "elsewhere", ws / (".Link.partial-" + gone + "-100-6"));

  // The two that go are .Notes and .Deep; the list below shows that the others keep all their
  // files.
  EXPECT_EQ(sweep_unfinished_copies_in(ws), 2u);
  EXPECT_EQ(entries_below(ws), (std::vector<std::string>{
                                   ".Link.partial-4194305-100-6",
                                   ".Live.partial-1-100-2",
                                   ".Live.partial-1-100-2/a.md",
                                   ".Live.partial-1-100-2/" + std::string(kUnfinishedCopyMarker),
                                   ".Mine.partial-4194305-100-4",
                                   ".Mine.partial-4194305-100-4/a.md",
                                   ".Mine.partial-4194305-100-4/" + std::string(kUnfinishedCopyMarker),
                                   ".Shape.partial-4194305-x-5",
                                   ".Shape.partial-4194305-x-5/a.md",
                                   ".Shape.partial-4194305-x-5/" + std::string(kUnfinishedCopyMarker),
                                   ".Unmarked.partial-4194305-100-3",
                                   ".Unmarked.partial-4194305-100-3/a.md",
                                   "Notes",
                                   "Notes/a.md",
                                   "Notes/" + std::string(kUnfinishedCopyMarker),
                               }));
  // The link's target holds a valid marker, so following the link would have deleted a folder
  // outside the workspace.
  EXPECT_TRUE(fs::exists(scratch / "elsewhere" / kUnfinishedCopyMarker));
}

}  // namespace
}  // namespace tavlen::bring_in
