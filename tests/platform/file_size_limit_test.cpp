/*
 * Checks that a process which has called keep_running_past_file_size_limit gets an error from a
 * write past its file-size limit and lives on. The limit is set in a child, so the test runner
 * keeps its own; the child prints one line, which the parent reads before waiting for its end.
 */
#include "platform/file_size_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

// In a child with a file-size limit of 64 KiB: writes 1 MiB and prints how the write ended.
testing::ChildEnd write_past_the_limit(const std::filesystem::path& file, std::string& said) {
  testing::ChildProcess child(
      [&] {
        // Has to come before the writes: by default SIGXFSZ ends a process that writes past the
        // limit.
        keep_running_past_file_size_limit();
        rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return (void)std::puts("no limit");
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string bytes(1024 * 1024, 'x');
        std::size_t done = 0;
        // A write that crosses the limit is cut short first: 65536 bytes go through, and the next
        // call, starting at the limit, fails with EFBIG.
        while (done < bytes.size()) {
          ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
          if (wrote < 0) return (void)std::printf("%s\n", errno == EFBIG ? "EFBIG" : "other error");
          done += static_cast<std::size_t>(wrote);
        }
        std::puts("written whole");
      },
      {.output = true});
  said = child.read_line().value_or("");
  return child.wait();
}

TEST(FileSizeLimit, AWritePastTheLimitFailsWithEfbigInsteadOfEndingTheProcess) {
  testing::ScratchFolder scratch;
  std::string said;
  const testing::ChildEnd end = write_past_the_limit(scratch / "kept", said);
  EXPECT_EQ(said, "EFBIG");
  // No signal ended the child; it returned normally after printing.
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(std::filesystem::file_size(scratch / "kept"), 64u * 1024);
}

}  // namespace
}  // namespace tavlen::platform
