// The tavlen executable: hands the command line to the application's run function.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("tavlen 0.1.0");
      return 0;
    }
  }
  std::fputs("tavlen: nothing to run yet\n", stderr);
  return 1;
}
