/*
 * Loads the window module from beside the running program and keeps the first outcome, a table or
 * an error text, which answers later calls without another dlopen.
 */
#include "shell/window_module.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <system_error>

namespace tavlen::shell {

namespace fs = std::filesystem;

namespace {

std::mutex g_load_mutex;
std::atomic<const WindowModule*> g_loaded{nullptr};
std::string* g_load_error = nullptr;  // the first failure, kept for later calls; under g_load_mutex

}  // namespace

fs::path window_module_path() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the result is the bare file name.
  return (ec ? fs::path() : self.parent_path()) / kWindowModuleFile;
}

std::expected<const WindowModule*, std::string> load_window_module() {
  std::lock_guard lock(g_load_mutex);
  if (const WindowModule* loaded = g_loaded.load()) return loaded;
  if (g_load_error != nullptr) return std::unexpected(*g_load_error);
  const fs::path path = window_module_path();
  // dlerror may return null, which cannot be appended to a string, hence the fallback text. The
  // stored copy stays for the life of the process.
  auto fail = [&](const char* message) -> std::unexpected<std::string> {
    g_load_error = new std::string("could not load the window module " + path.string() + ": " +
                                   (message == nullptr ? "unknown error" : message));
    return std::unexpected(*g_load_error);
  };
  // Never closed: the module's code runs until the process ends.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(dlerror());
  auto* table = static_cast<const WindowModule*>(dlsym(handle, kWindowModuleSymbol));
  if (table == nullptr) return fail(dlerror());
  // Stored only once the symbol is found, so readers without the lock see either null or the
  // module's table.
  g_loaded.store(table);
  return table;
}

const WindowModule* loaded_window_module() { return g_loaded.load(); }

}  // namespace tavlen::shell
