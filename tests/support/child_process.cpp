#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace tavlen::testing {
namespace {

// Both ends close on exec; the child's end is duplicated onto its standard stream, which stays open.
bool open_pipe(bool wanted, int fds[2]) { return !wanted || pipe2(fds, O_CLOEXEC) == 0; }

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::filesystem::path test_program(const std::string& name) {
  if (const char* folder = std::getenv("TAVLEN_TEST_PROGRAMS"); folder != nullptr && *folder != '\0') {
    return std::filesystem::path(folder) / name;
  }
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name;
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           ChildPipes pipes) {
  int input[2] = {-1, -1}, output[2] = {-1, -1};
  if (open_pipe(pipes.input, input) && open_pipe(pipes.output, output)) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes.input) posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (pipes.output) posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  take_pipes(input, output, pipes);
}

ChildProcess::ChildProcess(const std::function<void()>& body, ChildPipes pipes) {
  int input[2] = {-1, -1}, output[2] = {-1, -1};
  if (open_pipe(pipes.input, input) && open_pipe(pipes.output, output)) {
    std::fflush(nullptr);  // else the copy writes this process's buffered output once more
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      if (pipes.input) dup2(input[0], STDIN_FILENO);
      if (pipes.output) dup2(output[1], STDOUT_FILENO);
      for (int fd : {input[0], input[1], output[0], output[1]}) {
        if (fd >= 0) close(fd);
      }
      body();
      std::fflush(nullptr);
      _exit(0);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // whichever side runs first, the group is there
  }
  take_pipes(input, output, pipes);
}

void ChildProcess::take_pipes(int input[2], int output[2], ChildPipes pipes) {
  close_fd(input[0]);
  close_fd(output[1]);
  if (pid_ > 0 && pipes.input) input_ = fdopen(std::exchange(input[1], -1), "w");
  if (pid_ > 0 && pipes.output) output_ = fdopen(std::exchange(output[0], -1), "r");
  close_fd(input[1]);
  close_fd(output[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, nullptr)),
      output_(std::exchange(other.output_, nullptr)) {}

ChildProcess::~ChildProcess() {
  if (input_) std::fclose(input_);
  if (output_) std::fclose(output_);
  if (pid_ > 0) {
    if (::killpg(pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
    wait();
  }
}

bool ChildProcess::write_line(const std::string& line) {
  return input_ && std::fputs((line + "\n").c_str(), input_) >= 0 && std::fflush(input_) == 0;
}

std::optional<std::string> ChildProcess::read_line() {
  if (!output_) return std::nullopt;
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = ::getline(&line, &capacity, output_);
  std::optional<std::string> text;
  if (length >= 0) text.emplace(line, static_cast<std::size_t>(length));
  std::free(line);
  if (text && !text->empty() && text->back() == '\n') text->pop_back();
  return text;
}

bool ChildProcess::kill() { return pid_ > 0 && kill_process(pid_); }

ChildEnd ChildProcess::wait() {
  ChildEnd end;
  if (pid_ <= 0) return end;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  if (waited < 0) return end;
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

bool kill_process(pid_t pid) { return ::kill(pid, SIGKILL) == 0; }

}  // namespace tavlen::testing
