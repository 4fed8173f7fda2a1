/*
 * Runs a program and collects what it prints, or replaces this process with another program. A run
 * goes through a pipe in fixed order: spawn, read to the end of output, wait for the exit, with
 * one deadline spanning the reading and the waiting. A program still running after that is killed
 * and reaped before the failure is returned. Both functions take the program's path as the first
 * argument and do not search PATH.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/os_error.h"

extern char** environ;

namespace tavlen::platform {

std::expected<ProgramOutput, std::string> run_program(const std::vector<std::string>& argv,
                                                      std::chrono::milliseconds limit) {
  if (argv.empty()) return std::unexpected(std::string("no program to run"));
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(last_os_error_text());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The pipe's own ends close on exec; the copy made as descriptor 1 does not, so the program gets
  // just that one.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Answers the error number itself rather than setting errno.
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::unexpected(os_error_text(spawned));
  }
  ProgramOutput result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  std::string failure;
  char buffer[4096];
  // Its output up to its end; the deadline and a failed read end this early.
  while (left().count() > 0) {
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left().count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      failure = "could not read what it printed: " + last_os_error_text();
      break;
    }
    if (ready == 0) continue;
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = "could not read what it printed: " + last_os_error_text();
    // Zero is the end of output, seen once no process holds the write end; hence this process
    // closes its own copy right after the spawn.
    if (got <= 0) break;
    // Past the cap, output is still read but dropped, so the program does not block on a full
    // pipe. The test precedes the append, so at most 65535 + 4096 = 69631 bytes are kept.
    if (result.standard.size() < 65536) result.standard.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  // Its end, by the deadline at the latest: one that closed its output and runs on is killed too.
  int status = 0;
  bool ended = false;
  // Skipped after a failed read or a spent deadline, which leads straight to the kill below.
  while (failure.empty() && left().count() > 0) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = true;
      break;
    }
    if (done < 0 && errno != EINTR) {
      // Not ours to wait for (or to kill) any more.
      failure = "could not wait for it: " + last_os_error_text();
      ended = true;
      break;
    }
    ::usleep(5000);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    // Collects the killed program so that no zombie stays behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!failure.empty()) return std::unexpected(failure);
  if (!ended) return std::unexpected("it did not finish within " + std::to_string(limit.count() / 1000) + " s");
  // A program ended by a signal has no exit code and answers -1.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Returns only when the start failed, with the reason; on success the new program has taken over
// the process.
std::string replace_this_process(const std::vector<std::string>& argv,
                                 const std::vector<std::pair<std::string, std::string>>& set) {
  if (argv.empty()) return "no program to start";
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : set) {
      // The "=" must follow the name directly: setting PATH replaces "PATH=/bin" but leaves
      // "PATHS=x" alone.
      replaced = replaced || (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=');
    }
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : set) entries.push_back(name + "=" + value);
  std::vector<char*> env;
  // Pointers are taken only once `entries` is complete, since its growth could move the strings.
  for (auto& e : entries) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Marks descriptors from 3 up to close on exec rather than closing them now, so they stay open
  // here if the start fails. Standard input, output and error pass to the new program.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) return last_os_error_text();
  ::execve(args[0], args.data(), env.data());
  return last_os_error_text();
}

}  // namespace tavlen::platform
