/*
 * Runs the whole save inside a child process, whose "begun" tells the parent that the file is
 * truncated and its first piece written.
 */
#include "support/outside_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tavlen::testing {

ChildProcess save_in_parts(const std::filesystem::path& file, const std::string& text, int parts,
                           std::chrono::milliseconds pause) {
  return ChildProcess(
      [=] {
        // Without O_CREAT the file must already exist, or the child exits 1.
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) std::_Exit(1);
        // Rounded up, so at most `parts` pieces result: 10 bytes in 4 parts go as 3, 3, 3 and 1.
        // `parts` must be above zero.
        const std::size_t piece = (text.size() + parts - 1) / parts;
        for (std::size_t at = 0; at < text.size(); at += piece) {
          if (at > 0) std::this_thread::sleep_for(pause);
          const std::size_t size = std::min(piece, text.size() - at);
          if (::write(fd, text.data() + at, size) != static_cast<ssize_t>(size)) std::_Exit(1);
          if (at == 0 && ::write(STDOUT_FILENO, "begun\n", 6) != 6) std::_Exit(1);
        }
        ::close(fd);
      },
      ChildPipes{.output = true});
}

}  // namespace tavlen::testing
