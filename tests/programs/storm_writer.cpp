// Storm child: writes <count> small notes under <folder> as fast as it can, <per_folder> to a
// sub-folder ("s0/n0.md", "s0/n1.md", ... "s1/n<per_folder>.md" ...), then exits 0. Each note
// holds a title line and a wiki-link to the note before it, so that the index has links to keep.
//   storm_writer <folder> <count> <per_folder>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: storm_writer <folder> <count> <per_folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long count = std::atol(argv[2]);
  const long per_folder = std::atol(argv[3]);
  if (count < 0 || per_folder <= 0) return 2;
  for (long i = 0; i < count; ++i) {
    std::string sub = folder + "/s" + std::to_string(i / per_folder);
    if (i % per_folder == 0 && ::mkdir(sub.c_str(), 0755) != 0 && errno != EEXIST) {
      std::perror(sub.c_str());
      return 1;
    }
    std::string path = sub + "/n" + std::to_string(i) + ".md";
    std::string text = "# Note " + std::to_string(i) + "\n\nAfter [[n" +
                       std::to_string(i > 0 ? i - 1 : 0) + "]].\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::perror(path.c_str());
      return 1;
    }
    ::close(fd);
  }
  return 0;
}
