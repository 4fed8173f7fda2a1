// A writer killed at any moment leaves the target holding one whole version.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "notes/atomic_writer.h"
#include "platform/scratch_folder.h"
#include "programs/atomic_write_versions.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the same environment as the test.
extern char** environ;

namespace tavlen::notes {
namespace {

using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::whole_atomic_write_version;

// Without TAVLEN_TEST_PROGRAMS the child is looked for in the current directory.
std::string child_program() {
  const char* folder = std::getenv("TAVLEN_TEST_PROGRAMS");
  return std::string(folder ? folder : ".") + "/atomic_write_loop";
}

// Starts the writer and waits until its loop has begun; answers its pid, or -1.
pid_t start_writer(const std::string& program, const std::string& target, std::uint64_t first) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, which is how its "started" reaches
  // the read below.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string first_text = std::to_string(first);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()),
                  first_text.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before reading. While it stayed open, a
  // child that died silently would never bring the pipe to its end, and read would block for good.
  close(out[1]);
  // Seven bytes for "started" and a zero that ends the string.
  char line[8] = {};
  bool started = spawned == 0 && read(out[0], line, 7) == 7 && std::string(line) == "started";
  close(out[0]);
  if (spawned != 0) return -1;
  // The child exists but did not report in, so it is killed and reaped here; the caller gets only
  // -1 and has no pid to clean up with.
  if (!started) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST(AtomicWriterCrash, KilledWriterLeavesOneWholeVersion) {
  const std::string program = child_program();
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no crash-test child at " << program;
  ScratchFolder dir;
  const auto target = dir / "note.md";
  ASSERT_TRUE(write_file_atomically(target, tavlen::testing::atomic_write_version(0)));

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 12000);
  std::uint64_t last = 0;
  int changed = 0;
  for (int round = 1; round <= 200; ++round) {
    // Each round hands over its own starting number, 3,000,000 in round 3, so that its versions
    // can be told from those of earlier rounds.
    pid_t pid = start_writer(program, target, static_cast<std::uint64_t>(round) * 1'000'000);
    ASSERT_GT(pid, 0) << "the writer did not start";
    // Up to 12 ms, drawn anew each round, so the kills land at different points of the writer's
    // loop.
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // kill also succeeds on a child that has ended but was not yet waited for, so only the wait
    // status proves that the signal stopped a running writer.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended on its own, status " << status;

    auto version = whole_atomic_write_version(read_text(target));
    ASSERT_TRUE(version) << "round " << round << ": the file is not one whole version";
    // A kill before the round's first finished write leaves the previous version. That is a valid
    // result, but it says little about interrupted writes, so the rounds that moved on are
    // counted.
    if (*version != last) ++changed;
    last = *version;
  }
  // Killed writers leave only their temporary files beside the target.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == "note.md" || is_temp_file_name(name)) << name;
  }
  std::printf("the version changed in %d of 200 rounds\n", changed);
  EXPECT_GE(changed, 20) << "too few kills landed after a completed write to mean much";
}

}  // namespace
}  // namespace tavlen::notes
