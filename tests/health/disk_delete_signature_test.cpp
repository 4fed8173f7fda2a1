// The disk-delete signature on real folders: the git head in its layouts, a root that has gone or
// cannot be listed, `.context` going, and a volume mounted and unmounted (a tmpfs under /mnt in a
// mount namespace of its own, where the machine allows it).
#include "health/disk_delete_signature.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/index_fixture.h"

namespace tavlen::health {
namespace {

using index::testing::TempChannel;

// The folders are made after the case has built its files, and the probe starts in the deepest
// one, so the git entry must be found by walking up. No note paths are passed, since only the head
// matters here.
std::optional<std::string> head_of(const TempChannel& t, const std::string& below) {
  std::filesystem::create_directories(t.path(below));
  return probe_folder_signature(t.path(below), {}).git_head;
}

TEST(DiskDeleteSignature, ReadsTheGitHeadInEachLayout) {
  struct Case {
    const char* name;
    std::function<void(const TempChannel&)> build;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"loose ref", [](const TempChannel& t) {
         // HEAD names a ref and the ref's own file holds the commit; the newline at the end is
         // trimmed.
         t.write("repo/.git/HEAD", "ref: refs/heads/main\n");
         t.write("repo/.git/refs/heads/main", "1111aaaa\n");
       }, "1111aaaa"},
      {"packed ref", [](const TempChannel& t) {
         // The space after "ref:" is optional. In packed-refs the comment line and the "^" line
         // are passed over, and the name must match whole: refs/heads/main-old comes first but
         // must not answer for refs/heads/main.
         t.write("repo/.git/HEAD", "ref:refs/heads/main");
         t.write("repo/.git/packed-refs", "# pack-refs with: peeled\r\n3333 refs/heads/main-old\n2222 refs/heads/main\n^9999\n");
       }, "2222"},
      {"no commit yet", [](const TempChannel& t) { t.write("repo/.git/HEAD", "ref: refs/heads/main\n\n"); },
       "ref: refs/heads/main"},
      {"empty head", [](const TempChannel& t) { t.write("repo/.git/HEAD", " \n"); }, std::nullopt},
      {"detached", [](const TempChannel& t) { t.write("repo/.git/HEAD", "  abcdef0123\n"); }, "abcdef0123"},
      {"worktree", [](const TempChannel& t) {
         // Here .git is a file whose relative gitdir is resolved from the folder that holds it.
         // The worktree's HEAD names the side branch, and commondir, "../.." from the worktree's
         // git folder, leads to main/.git, where that ref is stored. Reading main's own HEAD would
         // give the wrong branch.
         t.write("main/.git/HEAD", "ref: refs/heads/main\n");
         t.write("main/.git/refs/heads/side", "5555\n");
         t.write("main/.git/worktrees/wt/HEAD", "ref: refs/heads/side\n");
         t.write("main/.git/worktrees/wt/commondir", "../..\n");
         t.write("repo/.git", "gitdir: ../main/.git/worktrees/wt\n");
       }, "5555"},
      {"worktree packed", [](const TempChannel& t) {
         // The same lookup with an absolute commondir without a newline, and with the ref found
         // only in packed-refs.
         t.write("main/.git/worktrees/wt/HEAD", "ref: refs/heads/side\n");
         t.write("main/.git/worktrees/wt/commondir", t.path("main/.git").string());
         t.write("main/.git/packed-refs", "6666 refs/heads/side\n");
         t.write("repo/.git", "gitdir: ../main/.git/worktrees/wt\n");
       }, "6666"},
      {"odd .git file", [](const TempChannel& t) {
         // A .git file that can't be understood ends the search with no head. The walk must not go
         // on to the outer repository, which would answer 7777.
         t.write(".git/HEAD", "7777\n");
         t.write("repo/.git", "not a gitdir line\n");
       }, std::nullopt},
      {"ref outside", [](const TempChannel& t) {
         // Joined to repo/.git, this ref would reach the file "secret" and give 8888. It isn't
         // followed, and the head is the text of HEAD itself.
         t.write("repo/.git/HEAD", "ref: ../../secret\n");
         t.write("secret", "8888\n");
       }, "ref: ../../secret"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one layout's git files from being found by the next.
    TempChannel t;
    c.build(t);
    EXPECT_EQ(head_of(t, "repo/notes/deeper"), c.want) << c.name;
  }
  TempChannel broken;
  std::filesystem::create_directories(broken.path("repo/notes"));
  broken.write(".git/HEAD", "4444\n");
  // A dangling link counts as no .git at all, so the walk goes on and finds the outer head. That
  // differs from the unreadable .git file above, which stops it.
  std::filesystem::create_symlink(broken.path("nowhere"), broken.path("repo/.git"));
  EXPECT_EQ(head_of(broken, "repo/notes"), "4444");
}

TEST(DiskDeleteSignature, TheSameFolderAnswersAsItChanges) {
  TempChannel t;
  const std::filesystem::path root = t.path("repo/notes");
  t.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  t.write("repo/.git/refs/heads/main", "aaaa\n");
  std::filesystem::create_directories(root / ".context");
  // The placeholder is the note's name with a dot before it and ".icloud" after it. It makes
  // sub/a.md count as evicted, while b.md, with neither a file nor a placeholder, does not.
  t.write("repo/notes/sub/.a.md.icloud", "");
  const std::vector<std::string> paths{"sub/a.md", "b.md"};

  DiskDeleteSignature now = probe_folder_signature(root, paths);
  EXPECT_TRUE(now.root_readable);
  EXPECT_TRUE(now.volume_mounted);
  EXPECT_TRUE(now.context_present);
  EXPECT_EQ(now.git_head, "aaaa");
  EXPECT_EQ(now.evicted, (std::vector<std::string>{"sub/a.md"}));
  EXPECT_EQ(write_disk_delete_signature(now),
            R"({"rootReadable":true,"volumeMounted":true,"contextPresent":true,"gitHead":"aaaa","evicted":["sub/a.md"]})");

  // The ref changes in place while the root stays the same, so an answer kept from the first probe
  // would show up as "aaaa".
  t.write("repo/.git/refs/heads/main", "bbbb\n");
  std::filesystem::remove(root / ".context");
  now = probe_folder_signature(root, paths);
  EXPECT_FALSE(now.context_present);
  EXPECT_EQ(now.git_head, "bbbb");

  // With the root gone, the head is still found, because the walk up passes through repo. The
  // volume still counts as mounted, since repo isn't empty: it holds .git. The evicted list is
  // empty because the placeholder went with the folder.
  std::filesystem::remove_all(root);
  now = probe_folder_signature(root, paths);
  EXPECT_FALSE(now.root_readable);
  EXPECT_FALSE(now.context_present);
  EXPECT_TRUE(now.evicted.empty());
  EXPECT_EQ(now.git_head, "bbbb");
  EXPECT_EQ(write_disk_delete_signature(now),
            R"({"rootReadable":false,"volumeMounted":true,"contextPresent":false,"gitHead":"bbbb","evicted":[]})");

  // A plain file at the root's path exists but can't be listed, so it is not readable as a root.
  t.write("repo/notes", "a file where the folder was");
  EXPECT_FALSE(probe_folder_signature(root, paths).root_readable);
}

// In a child with a mount namespace of its own: a tmpfs at /mnt/<name> holding the channel, the
// signature while mounted, then after the unmount. Answers "mounted,readable;mounted,readable",
// or "" when the machine allows no mount namespace.
std::string volume_round_trip() {
  int out[2];
  if (::pipe(out) != 0) return "";
  pid_t child = ::fork();
  // The child does the mounting, so the test process keeps its own mount namespace. It leaves
  // through _exit, which runs none of the exit handlers inherited from the test program.
  if (child == 0) {
    ::close(out[0]);
    std::string answer;
    const std::string volume = "/mnt/tavlen-volume-" + std::to_string(::getpid());
    // The new namespace starts with the propagation settings of the old one, so the whole tree is
    // made private before anything is mounted; otherwise the tmpfs could appear outside the child.
    if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mkdir(volume.c_str(), 0700) == 0) {
      if (::mount("tavlen", volume.c_str(), "tmpfs", 0, nullptr) == 0 && ::mkdir((volume + "/notes").c_str(), 0700) == 0) {
        auto one = [&] {
          DiskDeleteSignature s = probe_folder_signature(volume + "/notes", {});
          return std::to_string(s.volume_mounted) + "," + std::to_string(s.root_readable);
        };
        answer = one();
        ::umount2(volume.c_str(), MNT_DETACH);
        // After the unmount the mount point is still there as an empty folder, and that is the
        // state the second probe has to recognise. The folder is therefore removed only
        // afterwards.
        answer += ";" + one();
      }
      ::rmdir(volume.c_str());
    }
    // When a step was refused nothing is written, and the parent reads an empty answer.
    if (!answer.empty()) (void)!::write(out[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string answer;
  char buffer[64];
  // Reading ends only when every write end is closed, which is why the parent closed its own copy
  // first. The loop also joins an answer that arrives in pieces.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  // Waiting collects the child, so no zombie process is left behind.
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

TEST(DiskDeleteSignature, AVolumeFolderCountsOnlyWhileMounted) {
  std::string answer = volume_round_trip();
  if (answer.empty()) GTEST_SKIP() << "no mount namespace on this machine; the other signals are tested above";
  // Mounted and readable at first, then neither: the folder above the missing root is now empty
  // and no longer a mount point.
  EXPECT_EQ(answer, "1,1;0,0");
  EXPECT_TRUE(probe_folder_signature("/mnt", {}).volume_mounted);
}

// Plain folders, whatever their path looks like: a channel that is there is on a mounted disk; a
// missing one is on an unmounted disk only when the folder above it is an empty non-mount point.
TEST(DiskDeleteSignature, APlainFolderIsNoVolumeWhateverItsPath) {
  TempChannel t;
  std::filesystem::create_directories(t.path("mnt/notes/.context"));
  std::filesystem::create_directories(t.path("empty-mount"));
  std::filesystem::create_directories(t.path("holder/other"));
  // For a missing root the nearest existing folder decides. Both paths under empty-mount end at an
  // empty folder and count as unmounted, even with "deeper" missing too, while holder contains
  // "other" and so counts as a mounted disk.
  const struct {
    std::filesystem::path root;
    bool mounted;
  } cases[] = {
      {t.path("mnt/notes"), true},
      {t.path("empty-mount/notes"), false},
      {t.path("empty-mount/deeper/notes"), false},
      {t.path("holder/notes"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(probe_folder_signature(c.root, {}).volume_mounted, c.mounted) << c.root;

  // The shape that once counted as a volume by its path alone: /mnt/<name> on the root's disk.
  const std::filesystem::path plain = "/mnt/tavlen-plain-" + std::to_string(::getpid());
  // With an error code the call reports failure instead of throwing, so a machine where /mnt can't
  // be written skips the rest.
  std::error_code error;
  if (!std::filesystem::create_directories(plain / "notes" / ".context", error)) {
    GTEST_SKIP() << "/mnt is not writable here; the folders above stand in for it";
  }
  const DiskDeleteSignature s = probe_folder_signature(plain / "notes", {});
  // The signature has already been taken, so the folder can go before the expectations run and
  // isn't left behind when one fails.
  std::filesystem::remove_all(plain, error);
  EXPECT_TRUE(s.volume_mounted);
  EXPECT_TRUE(s.root_readable);
  EXPECT_TRUE(s.context_present);
}

}  // namespace
}  // namespace tavlen::health
