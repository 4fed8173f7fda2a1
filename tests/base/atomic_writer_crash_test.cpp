// A writer killed at any moment leaves the target holding one whole version.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/atomic_writer.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"
#include "programs/atomic_write_versions.h"

extern char** environ;

namespace tavlen::base {
namespace {

using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::whole_atomic_write_version;

std::string child_program() {
  const char* folder = std::getenv("TAVLEN_TEST_PROGRAMS");
  return std::string(folder ? folder : ".") + "/atomic_write_loop";
}

// The crash-test child, driven line by line through its standard input and output.
class WriterControl {
 public:
  WriterControl(const std::string& program, const std::string& target) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()),
                    nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    commands_ = fdopen(in[1], "w");
    answers_ = fdopen(out[0], "r");
  }
  ~WriterControl() {
    if (commands_) fclose(commands_);  // end of input: the child ends
    if (answers_) fclose(answers_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  bool running() const { return pid_ > 0 && commands_ && answers_; }

  std::string ask(const std::string& command) {
    std::fputs((command + "\n").c_str(), commands_);
    std::fflush(commands_);
    char line[128] = {};
    if (!std::fgets(line, sizeof line, answers_)) return "";
    std::string answer(line);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

 private:
  pid_t pid_ = -1;
  FILE* commands_ = nullptr;
  FILE* answers_ = nullptr;
};

TEST(AtomicWriterCrash, KilledWriterLeavesOneWholeVersion) {
  const std::string program = child_program();
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no crash-test child at " << program;
  ScratchFolder dir;
  const auto target = dir / "note.md";
  // Kills are spread over about two writes, whatever a write costs on this machine and build.
  auto start = std::chrono::steady_clock::now();
  for (std::uint64_t k = 1; k <= 5; ++k) {
    ASSERT_TRUE(write_file_atomically(target, tavlen::testing::atomic_write_version(k)));
  }
  auto write_us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start).count() / 5;
  const int spread_us = static_cast<int>(std::clamp<long>(2 * write_us, 3000, 100000));
  ASSERT_TRUE(write_file_atomically(target, tavlen::testing::atomic_write_version(0)));
  WriterControl control(program, target);
  ASSERT_TRUE(control.running());

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, spread_us);
  for (int round = 1; round <= 200; ++round) {
    std::string started = control.ask("write " + std::to_string(round * 1'000'000));
    ASSERT_TRUE(started.starts_with("pid ")) << "the writer did not start: " << started;
    pid_t writer = std::atoi(started.c_str() + 4);
    ASSERT_GT(writer, 0);
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    ASSERT_EQ(control.ask("reap"), "signal 9") << "the writer ended on its own";

    auto version = whole_atomic_write_version(read_text(target));
    ASSERT_TRUE(version) << "round " << round << ": the file is not one whole version";
    EXPECT_GE(*version, static_cast<std::uint64_t>(round) * 1'000'000) << "a version went back";
  }
  // A kill inside a write leaves that write's temporary file; nothing else may be left.
  int interrupted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename();
    if (is_temp_file_name(name)) ++interrupted;
    else EXPECT_EQ(name, "note.md");
  }
  std::printf("one write takes %ld us; kills within %d us; %d of 200 kills cut a write\n",
              static_cast<long>(write_us), spread_us, interrupted);
  EXPECT_GE(interrupted, 20) << "too few kills landed inside a write to mean much";
}

}  // namespace
}  // namespace tavlen::base
