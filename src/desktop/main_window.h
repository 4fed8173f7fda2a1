// The shell as the desktop subsystem sees it: the main window (label "main") and `ShellLink`, the
// operations the running door lends to this subsystem (emitting through the main window, asking
// for an exit, running a job on the main thread, the notification-area icon and the clipboard).
//
// A door fills the process's link once, on the main thread, before any command runs
// (`set_shell_link`); an operation the door does not offer stays empty and counts as failing.
// Everything here is safe from any thread; the door carries window and GTK work over to its main
// thread itself.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavlen::desktop {

// The requests the shell's window operations answer. Implementations are safe from any thread.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual std::expected<bool, std::string> is_visible() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> focus() = 0;
  virtual std::expected<void, std::string> hide() = 0;

  // Sizing for the setup hook: the work area of the monitor that holds the window (else the
  // primary monitor) in physical pixels and its scale factor, or nothing when there is none.
  struct WorkArea {
    double width = 0;
    double height = 0;
    double scale = 0;
  };
  virtual std::optional<WorkArea> monitor_work_area() = 0;
  // Sets the inner size in logical pixels; centres the window on its monitor.
  virtual std::expected<void, std::string> set_inner_size(double width, double height) = 0;
  virtual std::expected<void, std::string> center() = 0;
};

// The status entry of the notification-area menu. `set_text` may be called from any thread.
class TrayStatusEntry {
 public:
  virtual ~TrayStatusEntry() = default;
  virtual std::expected<void, std::string> set_text(const std::string& text) = 0;
};

// The system clipboard, used on the main thread only. Failures are the facility's one-line texts.
class ClipboardFacility {
 public:
  virtual ~ClipboardFacility() = default;
  // The clipboard's text; fails when it is empty, holds no text or cannot be read.
  virtual std::expected<std::string, std::string> read_text() = 0;
  // Empties the clipboard and places `text`, and `html` as its HTML form when given.
  virtual std::expected<void, std::string> write(const std::string& text, const std::optional<std::string>& html) = 0;
};

// Menu entries of the notification-area icon, by id, as the icon reports a selection.
using TrayMenuHandler = std::function<void(std::string_view id)>;

struct ShellLink {
  // The window labelled "main", or null.
  std::function<std::shared_ptr<MainWindow>()> main_window;
  // Emits an event through the main window; fails when there is none or the page cannot take it.
  std::function<std::expected<void, std::string>(std::string_view event, std::string_view payload_json)> emit_to_main;
  // Asks the shell to end the program with `code`; it comes back as an exit request.
  std::function<void(int code)> exit;
  // A page answered the quit request: true once every page that was asked has. Empty: the one
  // page of the window answers for all.
  std::function<bool()> quit_answered;
  // Hands a job to the main thread; fails when the event loop no longer takes work.
  std::function<std::expected<void, std::string>(std::function<void()> job)> run_on_main;
  // Makes the notification-area icon with the menu below (main thread) and answers its status entry.
  std::function<std::expected<std::shared_ptr<TrayStatusEntry>, std::string>(TrayMenuHandler menu)> make_tray_icon;
  // The clipboard facility (main thread).
  std::function<std::shared_ptr<ClipboardFacility>()> clipboard;
};

// Replaces the process's link; a door calls it once on its main thread before commands run.
void set_shell_link(ShellLink link);
// The process's link (empty operations until a door fills it).
const ShellLink& shell_link();

// The link's main window, or null when there is no door or no window.
std::shared_ptr<MainWindow> main_window();

}  // namespace tavlen::desktop
