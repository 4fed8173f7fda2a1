// A writer killed at any moment leaves the target holding one whole version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/atomic_writer.h"
#include "programs/atomic_write_versions.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::base {
namespace {

using tavlen::testing::ChildProcess;
using tavlen::testing::kill_process;
using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::test_program;
using tavlen::testing::whole_atomic_write_version;

TEST(AtomicWriterCrash, KilledWriterLeavesOneWholeVersion) {
  const auto program = test_program("atomic_write_loop");
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "no crash-test child at " << program;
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
  // The crash-test child, driven line by line through its standard input and output.
  ChildProcess control(program, {target.string()}, {.input = true, .output = true});
  ASSERT_TRUE(control.running());
  auto ask = [&](const std::string& command) {
    return control.write_line(command) ? control.read_line().value_or("") : std::string();
  };

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, spread_us);
  for (int round = 1; round <= 200; ++round) {
    std::string started = ask("write " + std::to_string(round * 1'000'000));
    ASSERT_TRUE(started.starts_with("pid ")) << "the writer did not start: " << started;
    pid_t writer = std::atoi(started.c_str() + 4);
    ASSERT_GT(writer, 0);
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_TRUE(kill_process(writer));
    ASSERT_EQ(ask("reap"), "signal 9") << "the writer ended on its own";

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
