/*
 * Keeps the desktop entry that starts the program at login in step with the `login` choice in the
 * lifecycle settings. Start-up comes in through `refresh_login_entry`, a change by the person
 * through `change_open_at_login`; both record `settled` only after the entry's file was dealt
 * with, so a failure leaves the earlier choice standing. Whether opening at login is on is read
 * from the entry in force each time, not from the settings.
 */
#include "desktop/login_entry.h"

#include <system_error>

#include "base/atomic_writer.h"
#include "base/unicode_text.h"
#include "core/log.h"
#include "platform/autostart.h"
#include "platform/known_folders.h"
#include "platform/os_error.h"
#include "platform/url_scheme.h"
#include "platform/utf8.h"

namespace tavlen::desktop {

namespace fs = std::filesystem;

namespace {

std::string entry_name() { return std::string(platform::kAppIdentifier) + ".desktop"; }

// Both stay false when no entry is found, the lookup fails or the entry has no Exec value, so
// callers treat these cases alike.
struct EntryFacts {
  bool enabled = false;
  bool names = false;
};

EntryFacts entry_facts(const std::string& exe) {
  auto entry = platform::effective_autostart_entry(entry_name());
  if (!entry || !*entry || !(*entry)->exec) return {};
  EntryFacts facts;
  facts.enabled = !(*entry)->turned_off;
  facts.names = login_entry_names_exe(*(*entry)->exec, exe);
  return facts;
}

void set_login(Lifecycle& lifecycle, LoginChoice login) {
  // The settings lock lasts for this statement only; `save_lifecycle_state` takes it again to copy
  // the record.
  lifecycle.settings.lock()->login = login;
  save_lifecycle_state(lifecycle);
}

// Removes the user's entry; when a machine-wide entry of the same name is then in force and on,
// writes a user entry that hides it, the autostart folders' way of turning a machine entry off.
std::expected<void, std::string> turn_off_login_entry() {
  auto folder = platform::user_autostart_folder();
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  fs::remove(*folder / entry_name(), ec);
  // An entry that is already gone counts as removed.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(platform::os_error_text(ec));
  // Looked up only after the removal, since the user's own entry would otherwise stand in front of
  // a machine-wide one.
  auto machine = platform::effective_autostart_entry(entry_name());
  if (!machine || !*machine || (*machine)->turned_off) return {};
  return base::write_file_atomically(
      *folder / entry_name(), platform::hidden_autostart_entry_text("Tavlen", login_exec_line(current_exe_text())));
}

}  // namespace

std::string current_exe_text() {
  std::error_code ec;
  // Linux keeps a link to the running executable here; when it cannot be read the empty text makes
  // `write_login_entry` fail instead of writing an entry without a program.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return platform::lossy_utf8(self.native());
}

std::string login_exec_line(std::string_view exe) {
  // Quotes around the path are dropped first, so `"/opt/tavlen"` and `/opt/tavlen` give the same
  // line.
  std::string_view path = exe;
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  return platform::desktop_exec_line(fs::path(std::string(path)), "--at-login");
}

bool login_entry_names_exe(std::string_view exec, std::string_view exe) {
  const std::string_view line = base::trim_white_space(exec);
  if (line == login_exec_line(exe)) return true;
  // Entries written by earlier versions always quoted the path; a path with nothing to escape
  // still names this program in that form.
  std::string_view path = exe;
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  const std::string plain(path);
  // Tells whether the path passes through `login_exec_line` unchanged: if `/opt/tavlen` gives
  // `/opt/tavlen --at-login`, then `"/opt/tavlen" --at-login` is accepted too; a path that comes
  // out altered matches in its current form only.
  if (login_exec_line(plain) != plain + " --at-login") return false;
  return line == "\"" + plain + "\" --at-login";
}

bool login_entry_enabled() {
  auto entry = platform::effective_autostart_entry(entry_name());
  return entry && *entry && (*entry)->exec && !(*entry)->turned_off;
}

std::expected<void, std::string> write_login_entry() {
  const std::string exe = current_exe_text();
  if (exe.empty()) return std::unexpected(std::string("the program's own path is unknown"));
  // An entry in force that already starts this program is kept as it is.
  if (EntryFacts facts = entry_facts(exe); facts.enabled && facts.names) return {};
  auto folder = platform::user_autostart_folder();
  if (!folder) return std::unexpected(folder.error());
  // Reached also when the entry in force is turned off or starts another copy; a user entry
  // already there is replaced.
  return base::write_file_atomically(*folder / entry_name(),
                                     platform::autostart_entry_text("Tavlen", login_exec_line(exe)));
}

void refresh_login_entry(Lifecycle& lifecycle, bool from_before) {
  const std::string exe = current_exe_text();
  const EntryFacts facts = entry_facts(exe);
  const LoginChoice login = copy_lifecycle_settings(lifecycle).login;
  // Once a choice is recorded, start-up only repairs an entry that is on; one that was turned off
  // stays off.
  if (login != LoginChoice::unset) {
    if (facts.enabled && !facts.names) {
      if (auto written = write_login_entry()) {
        core::log_info(kLifecycleTarget, "[lifecycle] the login entry named another place; written again");
      } else {
        core::log_warn(kLifecycleTarget, "[lifecycle] could not refresh the login entry: " + written.error());
      }
    }
    return;
  }
  if (from_before) {
    core::log_info(kLifecycleTarget, "[lifecycle] install from before: the person will be asked once");
    // No entry is written here. With `ask` stored, the next launch takes the branch above, so this
    // happens once.
    return set_login(lifecycle, LoginChoice::ask);
  }
  if (auto written = write_login_entry(); !written) {
    core::log_warn(kLifecycleTarget, "[lifecycle] could not turn on opening at login: " + written.error());
    // `login` stays unset, so the next launch tries again.
    return;
  }
  core::log_info(kLifecycleTarget, "[lifecycle] new install: opening at login turned on");
  set_login(lifecycle, LoginChoice::settled);
}

std::string open_at_login_status(Lifecycle& lifecycle) {
  const bool ask = copy_lifecycle_settings(lifecycle).login == LoginChoice::ask;
  std::string out = "{\"supported\":true,\"enabled\":";
  out += login_entry_enabled() ? "true" : "false";
  out += ",\"ask\":";
  out += ask ? "true" : "false";
  out += ",\"tray\":";
  out += lifecycle.tray_ready.load() ? "true" : "false";
  out += "}";
  return out;
}

std::expected<std::string, std::string> change_open_at_login(Lifecycle& lifecycle, bool enabled) {
  auto changed = enabled ? write_login_entry() : turn_off_login_entry();
  // Returning before `set_login` keeps a pending `ask` in place.
  if (!changed) return std::unexpected("Couldn't change opening at login: " + changed.error());
  set_login(lifecycle, LoginChoice::settled);
  core::log_info(kLifecycleTarget, std::string("[lifecycle] opening at login set ") + (enabled ? "on" : "off"));
  return open_at_login_status(lifecycle);
}

}  // namespace tavlen::desktop
