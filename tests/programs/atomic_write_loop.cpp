// Crash-test child: writes versions of one file atomically, for ever, from a given first number.
// Prints "started" once the loop begins; the test kills it with SIGKILL at a random moment.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "atomic_write_versions.h"
#include "notes/atomic_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: atomic_write_loop <target> <first version>\n");
    return 2;
  }
  std::uint64_t k = std::strtoull(argv[2], nullptr, 10);
  std::fputs("started\n", stdout);
  std::fflush(stdout);
  for (;; ++k) {
    auto written = tavlen::notes::write_file_atomically(argv[1], tavlen::testing::atomic_write_version(k));
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
  }
}
