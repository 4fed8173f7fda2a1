// Crash-test child: writes versions of one file atomically in a loop until it is killed.
//
// It starts once and takes commands on standard input, so that each round costs a fork rather
// than a program start:
//   "write <first>"  forks a writer that writes versions <first>, <first>+1, ... for ever and,
//                    once <first> is written, answers "pid <writer pid>"; the test kills it;
//   "reap"           waits for the writer and answers "signal <n>" or "exit <code>".
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "atomic_write_versions.h"
#include "base/atomic_writer.h"

namespace {

void write_or_exit(const char* target, std::uint64_t k) {
  auto written =
      tavlen::base::write_file_atomically(target, tavlen::testing::atomic_write_version(k));
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    _exit(1);
  }
}

// Tells the parent it runs once its first version is written (a fresh fork's first write is slow
// while its memory is copied), then goes on.
[[noreturn]] void write_for_ever(const char* target, std::uint64_t k, int ready) {
  write_or_exit(target, k);
  char byte = 'r';
  [[maybe_unused]] ssize_t told = write(ready, &byte, 1);
  close(ready);
  for (;;) write_or_exit(target, ++k);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: atomic_write_loop <target>\n");
    return 2;
  }
  char line[128];
  pid_t writer = -1;
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "write ", 6) == 0) {
      std::uint64_t first = std::strtoull(line + 6, nullptr, 10);
      int ready[2];
      if (pipe(ready) != 0) return 1;
      writer = fork();
      if (writer == 0) {
        close(ready[0]);
        write_for_ever(argv[1], first, ready[1]);
      }
      close(ready[1]);
      char byte = 0;
      [[maybe_unused]] ssize_t heard = read(ready[0], &byte, 1);
      close(ready[0]);
      std::printf("pid %d\n", static_cast<int>(writer));
    } else if (std::strncmp(line, "reap", 4) == 0) {
      int status = 0;
      if (writer <= 0 || waitpid(writer, &status, 0) != writer) {
        std::printf("none\n");
      } else if (WIFSIGNALED(status)) {
        std::printf("signal %d\n", WTERMSIG(status));
      } else {
        std::printf("exit %d\n", WEXITSTATUS(status));
      }
      writer = -1;
    }
    std::fflush(stdout);
  }
  return 0;
}
