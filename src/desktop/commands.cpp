/*
 * Translates page commands into calls on the lifecycle, the clipboard writer and the computer
 * name, and sends the outcome back as JSON text. Arguments are read first, and a bad one is
 * answered with its error before anything is changed. Commands with nothing to report answer
 * "null".
 */
#include "desktop/commands.h"

#include "core/args.h"
#include "core/state.h"
#include "desktop/clipboard.h"
#include "desktop/computer_name.h"
#include "desktop/login_entry.h"
#include "desktop/tray.h"
#include "json/writer.h"

namespace tavlen::desktop {

Lifecycle& placed_lifecycle() {
  if (Lifecycle* placed = lifecycle_slot().get()) return *placed;
  // Made once, on the first call that finds no placed lifecycle, and not deleted, so references to
  // it stay valid until the process ends. The slot is asked again on each call, so a lifecycle
  // placed later takes over; don't keep the reference across that moment.
  static Lifecycle* const fallback = new Lifecycle(std::nullopt, std::nullopt, false, 0, {}, false);
  return *fallback;
}

// Answered before the quit ends the program, so that the answer is on its way to the page first.
void quit_ready_command(core::Call call, core::Managed&) {
  call.responder.json("null");
  finish_quit(placed_lifecycle());
}

void note_update_restart_command(core::Call call, core::Managed&) {
  mark_update_restart(placed_lifecycle());
  call.responder.json("null");
}

void clear_update_restart_command(core::Call call, core::Managed&) {
  clear_restart_mark(placed_lifecycle());
  call.responder.json("null");
}

void set_tray_status_command(core::Call call, core::Managed&) {
  auto text = core::arg<std::string>(call, "text");
  if (!text) return call.responder.error(std::move(text.error()));
  apply_tray_status(placed_lifecycle(), *text);
  call.responder.json("null");
}

void hide_main_window_command(core::Call call, core::Managed&) {
  hide_main_window_to_tray(placed_lifecycle());
  call.responder.json("null");
}

void reveal_on_launch_command(core::Call call, core::Managed&) {
  call.responder.json(reveal_or_stay_quiet(placed_lifecycle(), main_window().get()) ? "true" : "false");
}

void get_open_at_login_command(core::Call call, core::Managed&) {
  call.responder.json(open_at_login_status(placed_lifecycle()));
}

void set_open_at_login_command(core::Call call, core::Managed&) {
  auto enabled = core::arg<bool>(call, "enabled");
  if (!enabled) return call.responder.error(std::move(enabled.error()));
  // Passes on success or failure as it comes, unlike the commands that answer a fixed "null".
  call.responder.result(change_open_at_login(placed_lifecycle(), *enabled));
}

// The inner quotes belong to the answer: `json` is given finished JSON text, here a string.
void update_launch_place_command(core::Call call, core::Managed&) { call.responder.json("\"unknown\""); }

void move_to_applications_command(core::Call call, core::Managed&) {
  call.responder.error("Moving into Applications is only for a Mac.");
}

void clipboard_write_command(core::Call call, core::Managed& app) {
  auto text = core::arg<std::string>(call, "text");
  if (!text) return call.responder.error(std::move(text.error()));
  // Two layers: the outer one says whether the argument could be read, the inner one whether there
  // is HTML. An empty inner value is no error and leads to a write of text alone.
  auto html = core::arg<std::optional<std::string>>(call, "html");
  if (!html) return call.responder.error(std::move(html.error()));
  auto expected = core::arg<std::string>(call, "expected");
  if (!expected) return call.responder.error(std::move(expected.error()));
  // Blocks this thread until the main thread answers or the default wait of 10 s is over.
  auto written = write_clipboard(app.clipboard, std::move(*text), std::move(*html), std::move(*expected));
  if (!written) return call.responder.error(std::move(written.error()));
  // False is an ordinary answer, telling the page that the clipboard was left as it was.
  call.responder.json(*written ? "true" : "false");
}

void computer_name_command(core::Call call, core::Managed&) {
  std::string out;
  // Written through the JSON writer, which adds the quotes and any escapes the name needs.
  json::append_string(out, computer_name_value());
  call.responder.json(std::move(out));
}

}  // namespace tavlen::desktop
