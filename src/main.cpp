// The tavlen executable: reads the command line and starts the application's door.
//   tavlen --serve [--port N]   the application over a loopback HTTP server
//   tavlen                      the window (serve mode when there is no display)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_size_limit.h"
#include "platform/process_memory.h"
#include "shell/application_configuration.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"
#include "shell/window_commands.h"

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

int usage(const std::string& problem) {
  std::fprintf(stderr, "tavlen: %s\nusage: tavlen [--serve [--port N]] [--at-login] [--version]\n", problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: a bounded number of malloc arenas and fixed trim thresholds.
  tavlen::platform::bound_allocator_memory();
  // A save past `ulimit -f` fails with its error instead of ending the program.
  tavlen::platform::keep_running_past_file_size_limit();
  bool serve = false;
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("tavlen %.*s\n", static_cast<int>(tavlen::shell::application_version().size()),
                  tavlen::shell::application_version().data());
      return 0;
    }
    if (arg == "--serve") {
      serve = true;
    } else if (arg == "--port") {
      if (i + 1 >= argc) return usage("--port needs a number");
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || port < 0 || port > 65535) return usage("--port needs a number from 0 to 65535");
    } else if (arg == "--at-login" || arg.starts_with("orvekvault:") || arg.starts_with("orvekvault-dev:")) {
      // The login mark and deep links are for the window door's setup hook and single instance.
    } else {
      return usage("unknown argument " + std::string(arg));
    }
  }
  if (!serve && has_display()) return tavlen::shell::run_window_door(tavlen::shell::shipped_commands(), argc, argv);
  return tavlen::shell::run_serve(tavlen::shell::shipped_commands(), static_cast<std::uint16_t>(port),
                                  std::vector<std::string>(argv, argv + argc));
}
