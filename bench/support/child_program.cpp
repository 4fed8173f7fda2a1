/*
 * Runs another program and follows it through its standard output. A Child carries the process id
 * and the read end of the pipe from start_child through wait_for_line to stop_child, which must be
 * called to reap the process and close the pipe.
 */
#include "support/child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tavlen::bench {

Child start_child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  // The argument and environment arrays borrow the callers' strings, which outlive the spawn call;
  // the cast only satisfies its signature.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child child;
  int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or reading would never meet end of file after
  // the child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {};
  }
  child.out = fdopen(fds[0], "r");
  return child;
}

std::optional<std::string> wait_for_line(Child& child, std::string_view prefix) {
  char buffer[4096];
  while (child.out != nullptr && std::fgets(buffer, sizeof buffer, child.out) != nullptr) {
    buffer[std::strcspn(buffer, "\n")] = '\0';
    if (std::string_view(buffer).starts_with(prefix)) return std::string(buffer);
  }
  return std::nullopt;
}

// Works on a Child that never started, and the reset at the end makes a second call do nothing.
void stop_child(Child& child) {
  if (child.pid > 0) {
    // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end.
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
  }
  if (child.out != nullptr) std::fclose(child.out);
  child = {};
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // An odd count takes the middle value, 1 2 3 giving 2; an even count averages the middle two, 1
  // 2 3 4 giving 2.5.
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace tavlen::bench
