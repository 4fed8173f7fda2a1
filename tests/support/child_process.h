// Child processes for the crash and storm tests: the helper programs of tests/programs/, found
// through TAVLEN_TEST_PROGRAMS, or a forked copy of the test running a function; started with
// pipes to their standard input and output when asked, killed and waited for.
//
// Each child leads a process group of its own, so that the destructor's kill also ends whatever
// the child started (a crash-test child's writers). One thread uses a ChildProcess at a time.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavlen::testing {

// The helper program `name` in the folder TAVLEN_TEST_PROGRAMS names, else in the folder that holds
// the running test (the build tree puts both there), so that a test run by hand finds it too.
std::filesystem::path test_program(const std::string& name);

// How a child ended: `exit_code` when it exited, `signal` when a signal ended it (-1 and 0 when
// it was never started or could not be waited for).
struct ChildEnd {
  int exit_code = -1;
  int signal = 0;
};

// Which of a child's standard streams are pipes to this process.
struct ChildPipes {
  bool input = false;
  bool output = false;
};

class ChildProcess {
 public:
  // Starts `program` with `args`; `running()` is false when it could not be started.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args, ChildPipes pipes = {});
  // Runs `body` in a forked copy of this process, which then exits with code 0.
  explicit ChildProcess(const std::function<void()>& body, ChildPipes pipes = {});
  // Closes the pipes; a child not yet waited for is killed with its process group, then waited for.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess& operator=(ChildProcess&&) = delete;

  // Started, and not yet waited for.
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes `line` and a line end to the child's standard input; false when it could not.
  bool write_line(const std::string& line);
  // The child's next line of standard output without its line end; none at the end of it.
  std::optional<std::string> read_line();

  // Sends SIGKILL to the child alone; false when it could not.
  bool kill();
  // Waits for the child to end.
  ChildEnd wait();

 private:
  void take_pipes(int input[2], int output[2], ChildPipes pipes);

  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

// Sends SIGKILL to `pid`, a process some child started; false when it could not.
bool kill_process(pid_t pid);

}  // namespace tavlen::testing
