// Appender child for the save-race tests: adds <count> lines "<tag>-<k>" to the note <rel> of the
// channel folder <root>, each by reading the note, adding its line and saving it with the hash of
// what it read (read and saved again after "changed"), and prints each line whose save answered
// "written". A failure prints "error: " and the message and exits 1.
//   note_appender <root> <rel> <count> <tag>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/sha256.h"
#include "notes/note_file_writer.h"

int main(int argc, char** argv) {
  using namespace tavlen;
  if (argc != 5) {
    std::fprintf(stderr, "usage: note_appender <root> <rel> <count> <tag>\n");
    return 2;
  }
  const std::string root = argv[1], rel = argv[2], tag = argv[4];
  const long count = std::atol(argv[3]);
  for (long k = 0; k < count;) {
    auto text = notes::read_note_text(root, rel);
    if (!text) {
      std::printf("error: %s\n", text.error().c_str());
      return 1;
    }
    const std::string line = tag + "-" + std::to_string(k);
    auto saved = notes::write_note_file(root, rel, *text + line + "\n", base::note_sha256_hex(*text), false);
    if (!saved) {
      std::printf("error: %s\n", saved.error().c_str());
      return 1;
    }
    if (*saved == notes::WriteOutcome::written) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      ++k;
    }
  }
  return 0;
}
