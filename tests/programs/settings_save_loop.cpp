// Crash-test child: changes and saves the settings for ever, in the settings folder that the XDG
// variables name. Prints "started" after its first save; the test kills it with SIGKILL.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_save_loop <first number>\n");
    return 2;
  }
  std::uint64_t n = std::strtoull(argv[1], nullptr, 10);
  // Log lines would come before "started" on standard output.
  tavlen::core::init_logging(tavlen::core::LogSettings{.folder = {}, .to_stdout = false});
  tavlen::core::SettingsStore store;
  for (bool first = true;; first = false, ++n) {
    {
      std::lock_guard lock(store.config_write_lock);
      auto config = tavlen::core::read_app_config(store);
      const std::string text = std::to_string(n);
      config.server_url = "https://sync.example/" + text;
      config.recent_vaults.insert(config.recent_vaults.begin(), {"/vaults/" + text, text, n});
      if (config.recent_vaults.size() > 10) config.recent_vaults.resize(10);
      config.previous_vaults_roots.push_back("/roots/" + text);
      if (config.previous_vaults_roots.size() > 50) config.previous_vaults_roots.erase(config.previous_vaults_roots.begin());
      if (auto saved = tavlen::core::save_app_config(store, config); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return 1;
      }
    }
    if (first) {
      std::fputs("started\n", stdout);
      std::fflush(stdout);
    }
  }
}
