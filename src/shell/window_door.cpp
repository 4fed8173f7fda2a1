// The program's side of the window door: what needs no window, and the way to the loaded module.
#include "shell/window_door.h"

#include <glib.h>
#include <pthread.h>

#include <cstdio>

#include "base/ascii.h"
#include "desktop/commands.h"
#include "desktop/tray.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/file_dialogs.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/os_error.h"
#include "shell/application_configuration.h"
#include "shell/window_module.h"

namespace tavlen::shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// What the module takes from the program that a window program need not link for any reason of
// its own: named here, so that every program that can open a window holds it for the module.
[[gnu::used]] const auto kKeptForTheModule =
    static_cast<json::Result<json::Value> (*)(std::string_view)>(&json::parse);
// The dialogs' half of the module: the file dialogs' slot and the path helpers it answers with.
[[gnu::used]] const auto kDialogsKeptForTheModule = &platform::install_file_dialogs;
[[gnu::used]] const auto kEntryKindKeptForTheModule = &platform::entry_kind;
[[gnu::used]] const auto kPathTextKeptForTheModule = &platform::path_text_lossy;

struct ContextJob {
  AppContext context;
  bool ok = false;
};

// Step 1 of the window's start-up: the application context, built on a thread of its own with an
// 8 MiB stack. Nothing when the thread cannot start or the build fails (both reported).
std::optional<AppContext> context_on_its_own_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<ContextJob*>(data);
        pthread_setname_np(pthread_self(), "app-context");
        try {
          j->context = build_app_context();
          j->ok = true;
        } catch (...) {
          j->ok = false;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", platform::os_error_text(rc).c_str());
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!job.ok) {
    std::fputs("generating the application context failed during creation\n", stderr);
    return std::nullopt;
  }
  return std::move(job.context);
}

}  // namespace

std::vector<std::string> deep_link_schemes(const std::vector<std::string>& configured) {
  std::vector<std::string> schemes = configured;
#ifdef TAVLEN_DEVELOPMENT
  schemes.push_back("orvekvault-dev");
#endif
  return schemes;
}

std::optional<std::string> deep_link_of(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  GUri* uri = g_uri_parse(args[1].c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  for (const auto& s : schemes) {
    if (base::equal_ignoring_ascii_case(s, scheme)) return args[1];
  }
  return std::nullopt;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
  std::string payload = payload_json.empty() ? "null" : std::string(payload_json);
  std::string name;
  json::append_string(name, event);
  return "window.__tavlenEvent&&window.__tavlenEvent(" + name + "," + payload + ");";
}

int run_window_app(int argc, char** argv, WindowDoorOptions options) {
  auto module = load_window_module();
  if (!module) {
    std::fprintf(stderr, "tavlen: %s\n", module.error().c_str());
    return 1;
  }
  std::optional<AppContext> context = context_on_its_own_thread();
  if (!context) return 101;
  return (*module)->run_app(argc, argv, std::move(*context), std::move(options));
}

void window_emit(std::string_view event, std::string_view payload_json) {
  if (const WindowModule* module = loaded_window_module()) module->emit(event, payload_json);
}

void window_show_main() { desktop::show_main_window(lifecycle_slot().get(), window_main().get()); }

bool window_close_requested() { return desktop::on_close_requested(lifecycle_slot().get(), "main"); }

bool window_exit_refused(std::optional<int> code) { return desktop::on_exit_requested(lifecycle_slot().get(), code); }

void window_page_loading() {
  if (desktop::Lifecycle* lifecycle = lifecycle_slot().get()) desktop::page_loading(*lifecycle);
}

void window_link_desktop(desktop::ShellLink link) { desktop::set_shell_link(std::move(link)); }

std::shared_ptr<MainWindow> window_main() {
  const WindowModule* module = loaded_window_module();
  return module == nullptr ? nullptr : module->main_window();
}

void window_evaluate_script(std::string script) {
  if (const WindowModule* module = loaded_window_module()) module->evaluate_script(std::move(script));
}

void window_snapshot(std::filesystem::path png, std::function<void(std::expected<void, std::string>)> done) {
  const WindowModule* module = loaded_window_module();
  if (module == nullptr) return done(std::unexpected(std::string("no web view")));
  module->snapshot(std::move(png), std::move(done));
}

}  // namespace tavlen::shell
