#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

// A shell script in `dir`, ready to run.
fs::path script(const ScratchFolder& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.path() / name;
  write_text(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(RunProgram, AnswersWhatItPrintedAndHowItExited) {
  ScratchFolder dir;
  auto ran = run_program({script(dir, "say", "echo \"tavlen $1\"\nexit 3\n").string(), "0.7.0"}, 10s);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ran->standard, "tavlen 0.7.0\n");
  EXPECT_EQ(ran->exit_status, 3);
}

// Each leaves its process id in a file and then runs on past the limit: with its output open, and
// after closing it (which ends the reading but not the program).
TEST(RunProgram, KillsAndReapsAProgramThatRunsPastTheLimit) {
  const std::pair<const char*, const char*> kCases[] = {
      {"output open", "echo $$ > \"$0.pid\"\necho started\nexec sleep 30\n"},
      {"output closed", "echo $$ > \"$0.pid\"\nexec >&-\nexec sleep 30\n"},
  };
  for (const auto& [label, body] : kCases) {
    SCOPED_TRACE(label);
    ScratchFolder dir;
    const fs::path program = script(dir, "hang", body);
    auto ran = run_program({program.string()}, 1s);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "it did not finish within 1 s");
    const pid_t pid = std::stoi(read_text(program.string() + ".pid"));
    // Killed and reaped: the process id names nothing any more.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST(RunProgram, FailsWithTheSystemsTextWhenTheProgramCannotStart) {
  ScratchFolder dir;
  auto ran = run_program({(dir.path() / "missing").string()}, 1s);
  ASSERT_FALSE(ran.has_value());
  EXPECT_NE(ran.error().find("No such file"), std::string::npos) << ran.error();
  EXPECT_FALSE(run_program({}, 1s).has_value());
}

}  // namespace
}  // namespace tavlen::platform
