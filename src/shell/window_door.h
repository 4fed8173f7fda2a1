// The window door: the desktop half of the shell. One GTK window labelled "main" holding a WebKitGTK
// view of the page, which is served from the embedded asset table on the `tavlen:` scheme with the
// configuration's headers. The page calls commands by POSTing to `ipc://localhost/<command>` (JSON
// or raw bytes) and gets the answer as the response; the host delivers events by evaluating a small
// script that calls the page's `__tavlenEvent(name, payload)`. One instance per user through
// GApplication: a second launch hands its arguments to the running one and ends; a deep link of a
// registered scheme among them reaches the page as `deep-link://new-url`.
//
// The GTK and WebKit half is a module loaded on demand (shell/window_module.h): `run_window_app`
// loads it first, and a module that cannot be loaded is one line on standard error ("tavlen: could
// not load the window module {path}: {the loader's message}") and exit status 1. Once loaded,
// `run_window_app` starts the program in the order of the start-up: the application context on a
// thread with an 8 MiB stack (exit status 101 when that fails), the shell's plug-ins in their order,
// the command handler, then the event loop on the main thread, whose start creates the hidden window
// and runs the setup hook. The functions below it may be called from any thread while the door runs.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/page_log_line.h"
#include "shell/updater_operations.h"
#include "shell/setup_hook.h"
#include "shell/window_reveal.h"

namespace tavlen::shell {

// One call from the page: the command's name and its body, JSON text or (binary) a request frame.
struct CommandCall {
  std::string name;
  std::string body;
  bool binary = false;
};

struct CommandAnswer {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  std::string body;  // JSON text, raw bytes, or the one-line error text

  static CommandAnswer of_json(std::string text) { return {Kind::json, std::move(text)}; }
  static CommandAnswer refusal(std::string text) { return {Kind::error, std::move(text)}; }
};

// Answers a call exactly once, from any thread.
using CommandAnswerFn = std::function<void(CommandAnswer)>;
// The dispatcher as the door sees it: takes the call and answers once, now or later.
using CommandHandler = std::function<void(CommandCall, CommandAnswerFn)>;

// Observers for tests and benchmarks; each runs on the main thread.
struct WindowDoorHooks {
  std::function<void()> page_loaded;
  std::function<void()> window_shown;
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)> second_instance;
  // The web view's stand-in microphone and camera in place of the computer's (a machine without any).
  bool stand_in_capture_devices = false;
};

struct WindowDoorOptions {
  CommandHandler commands;  // null: every call is refused as "Command {name} not found"
  // The shell's log operation: writes a console line of the page. Named here so that every program
  // that opens a window carries it for the window module.
  std::expected<void, std::string> (*log_line)(std::string_view body) = &log_page_line;
  // The shell's updater operations, named here for the same reason.
  bool (*updater)(std::string_view operation, std::function<void(UpdaterAnswer)> reply) = &start_updater_operation;
  SetupServices setup = default_setup_services();
  WindowDoorHooks hooks;
};

// Runs the program with a window; returns the exit status.
int run_window_app(int argc, char** argv, WindowDoorOptions options);

// ---- while the door runs (any thread) ----

// Delivers an event to the page; `payload_json` is the payload's JSON text. Dropped when no page.
void window_emit(std::string_view event, std::string_view payload_json);

// Shows, un-minimises and focuses the main window and ends a quiet launch.
void window_show_main();

// The window door's run events, answered by the lifecycle (main thread): true when the close of
// the main window, or the exit request with `code` (none: the session or a signal asks), is to
// be refused.
bool window_close_requested();
bool window_exit_refused(std::optional<int> code);
// The main window's page starts loading; the lifecycle keeps its requests for the new page.
void window_page_loading();
// Lends the running door's operations to the desktop subsystem (main thread, before commands run).
void window_link_desktop(desktop::ShellLink link);

// The main window's handle, or null.
std::shared_ptr<MainWindow> window_main();

// Evaluates a script in the page (tests only: it runs outside the page's security policy).
void window_evaluate_script(std::string script);

// Writes a PNG snapshot of the visible web view; `done` runs on the main thread.
void window_snapshot(std::filesystem::path png, std::function<void(std::expected<void, std::string>)> done);

// The deep-link schemes this build registers: the configured ones, and "orvekvault-dev" in a
// development build.
std::vector<std::string> deep_link_schemes(const std::vector<std::string>& configured);

// The deep link that a launch with these arguments carries: exactly two arguments, the second a URL
// whose scheme (any letter case) is one of `schemes`. Nothing otherwise.
std::optional<std::string> deep_link_of(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// The script that delivers an event: calls the page's hook with the name as a JSON string and the
// payload as a JSON value.
std::string event_delivery_script(std::string_view event, std::string_view payload_json);

}  // namespace tavlen::shell
