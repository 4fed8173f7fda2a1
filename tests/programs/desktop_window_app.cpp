// The program's window door with the shipped commands, for the desktop window tests. The page is
// the real one; besides, each line on standard input, "<id> <command> <JSON arguments>", is
// dispatched as the page would and answered with one line "answer <id> <json|error> <body>". It prints
// "command: <name>" when the page calls quit_ready or reveal_on_launch, and "exit: <status>" at
// the end; the log's lines come on standard output too. The line "visible?" is answered with
// "visible: true" or "visible: false" for the main window. The line "script <JavaScript>" runs the
// script in the page; what it sends to the command `test_report` comes back as "report: <body>",
// so a test can read the page's state (the note it shows, the text of a button) and act on it.
//
//   TAVLEN_TEST_IGNORE_QUIT=1   the page's quit_ready is answered without reaching the lifecycle,
//                               as if the page never answered
//   TAVLEN_TEST_REVEAL_AT_ONCE=1  the reveal watchdog shows the window at once, as it does when the
//                               page is slow to start, so that the window maps before the page runs
//   TAVLEN_TEST_SAY_CALLS=1     every call of the page is printed as "call: <name> <JSON arguments>"
//                               (the arguments left out when they are bytes), in the order they came
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/parts.h"
#include "core/events.h"
#include "core/state.h"
#include "shell/shipped_commands.h"
#include "shell/vault_events.h"
#include "shell/window_commands.h"
#include "shell/window_door.h"

namespace {

using namespace tavlen;

std::mutex out_mutex;
void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

std::string kind_of(const shell::CommandAnswer& answer) {
  return answer.kind == shell::CommandAnswer::Kind::error ? "error" : "json";
}

}  // namespace

int main(int argc, char** argv) {
  app::install_parts();
  static core::Managed* const managed = new core::Managed();
  shell::install_vault_events(*managed);
  static const shell::CommandHandler dispatch = shell::dispatcher_handler(shell::shipped_commands(), *managed);
  const char* ignore = std::getenv("TAVLEN_TEST_IGNORE_QUIT");
  const bool ignore_quit = ignore != nullptr && *ignore != '\0';
  const char* calls = std::getenv("TAVLEN_TEST_SAY_CALLS");
  const bool say_calls = calls != nullptr && *calls != '\0';

  shell::WindowDoorOptions options;
  options.commands = [ignore_quit, say_calls](shell::CommandCall call, shell::CommandAnswerFn reply) {
    if (call.name == "quit_ready" || call.name == "reveal_on_launch") say("command: " + call.name);
    if (say_calls && call.name != "test_report") say("call: " + call.name + (call.binary ? "" : " " + call.body));
    if (call.name == "quit_ready" && ignore_quit) return reply({shell::CommandAnswer::Kind::json, "null"});
    if (call.name == "test_report") {
      say("report: " + call.body);
      return reply({shell::CommandAnswer::Kind::json, "null"});
    }
    dispatch(std::move(call), std::move(reply));
  };
  options.setup = shell::app_setup_services(*managed);
  if (const char* at_once = std::getenv("TAVLEN_TEST_REVEAL_AT_ONCE"); at_once != nullptr && *at_once != '\0') {
    options.setup.start_reveal_watchdog = [](std::shared_ptr<desktop::MainWindow> window) {
      return shell::start_reveal_watchdog(std::move(window), std::chrono::milliseconds(0));
    };
  }
  options.hooks.window_shown = [] { say("window shown"); };
  core::subscribe([](std::string_view name, std::string_view payload) { shell::window_emit(name, payload); });

  std::thread([] {
    for (std::string line; std::getline(std::cin, line);) {
      if (line == "visible?") {
        auto window = shell::window_main();
        auto visible = window ? window->is_visible() : std::expected<bool, std::string>(false);
        say(std::string("visible: ") + (visible && *visible ? "true" : "false"));
        continue;
      }
      if (line.starts_with("script ")) {
        shell::window_evaluate_script(line.substr(7));
        continue;
      }
      const auto first = line.find(' ');
      const auto second = line.find(' ', first == std::string::npos ? first : first + 1);
      std::string id = line.substr(0, first);
      std::string name = first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
      std::string body = second == std::string::npos ? "" : line.substr(second + 1);
      dispatch({name, body, false}, [id](shell::CommandAnswer answer) {
        say("answer " + id + " " + kind_of(answer) + " " + answer.body);
      });
    }
  }).detach();

  const int status = shell::run_window_app(argc, argv, std::move(options));
  say("exit: " + std::to_string(status));
  return status;
}
