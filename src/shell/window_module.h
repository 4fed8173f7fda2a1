// The window door's GTK and WebKit half is a module of its own, `tavlen-window.so` beside the
// program, loaded only when a window opens: serve mode never maps those libraries. The module
// takes what it uses of the shell and the layers below from the program that loads it (the
// program exports its symbols), so both share one copy of every process-wide state.
//
// The module exports one table, `tavlen_window_module`; the functions of shell/window_door.h
// reach the running door through it. Loading happens once per process, under a lock of its own;
// the table is read without one afterwards.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/application_configuration.h"
#include "shell/window_door.h"

namespace tavlen::shell {

inline constexpr std::string_view kWindowModuleFile = "tavlen-window.so";
inline constexpr const char* kWindowModuleSymbol = "tavlen_window_module";

// What the module does; each entry is the body of the window_door.h function of that name.
// `run_app` starts from step 2 of the start-up: the program has built the context.
struct WindowModule {
  int (*run_app)(int argc, char** argv, AppContext context, WindowDoorOptions options);
  void (*emit)(std::string_view event, std::string_view payload_json);
  void (*request_exit)(int status);
  std::shared_ptr<MainWindow> (*main_window)();
  void (*evaluate_script)(std::string script);
  void (*snapshot)(std::filesystem::path png, std::function<void(std::expected<void, std::string>)> done);
};

// The module's file: beside the running program.
std::filesystem::path window_module_path();

// Loads the module the first time (with every symbol bound at once, so that a module that does not
// fit the program fails here and not halfway through a run); later calls answer the first result.
// Failure: "could not load the window module {path}: {the loader's message}".
std::expected<const WindowModule*, std::string> load_window_module();

// The loaded module's table, or null while none is loaded.
const WindowModule* loaded_window_module();

}  // namespace tavlen::shell
