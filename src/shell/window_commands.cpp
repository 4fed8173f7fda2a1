/*
 * Joins the window door to the command dispatcher, the program's state and the event emitter. A
 * call from the page becomes a `core::Call`, and its answer returns through the reply the door
 * supplied; events travel the other way, from an emitter listener to `window_emit`.
 * `run_window_door` wires both for one run, while `setup_without_window` runs only the setup
 * steps, over the same state.
 */
#include "shell/window_commands.h"

#include "app/parts.h"

#include "core/events.h"
#include "core/state.h"
#include "json/reader.h"
#include "platform/file_size_limit.h"
#include "shell/application_configuration.h"
#include "shell/vault_events.h"
#include "vaults/app_folders.h"

namespace tavlen::shell {

CommandHandler dispatcher_handler(const core::CommandTable& table, core::Managed& app) {
  // Both are captured by reference, so the table and the state must outlive every copy of this
  // handler.
  return [&table, &app](CommandCall call, CommandAnswerFn reply) {
    core::Body body;
    // A binary call gets a bytes body even when it is empty. A text call without bytes keeps the
    // default body, so the parser is not given an empty string.
    if (call.binary) {
      body = core::Body::from_bytes(std::move(call.body));
    } else if (!call.body.empty()) {
      auto value = json::parse(call.body);
      if (!value) {
        // Answered before `reply` is moved into the responder below; the dispatcher never sees the
        // call.
        return reply({CommandAnswer::Kind::error, "The JSON arguments could not be read: " + value.error()});
      }
      body = core::Body::from_json(std::move(*value));
    }
    core::Responder responder([reply = std::move(reply)](core::Answer answer) {
      // A kind added to `core::Answer` without a case here would leave its call unanswered.
      switch (answer.kind) {
        case core::Answer::Kind::json:
          return reply({CommandAnswer::Kind::json, std::move(answer.data)});
        case core::Answer::Kind::bytes:
          return reply({CommandAnswer::Kind::bytes, std::move(answer.data)});
        case core::Answer::Kind::error:
          return reply({CommandAnswer::Kind::error, std::move(answer.data)});
      }
    });
    core::dispatch_command(table, app, core::Call{std::move(call.name), std::move(body), std::move(responder)});
  };
}

SetupServices app_setup_services(core::Managed& app) {
  SetupServices services = default_setup_services();
  services.locate_settings_folder = [&app]() -> std::optional<std::filesystem::path> {
    // Located anew on each call. A settings file at /a/b/s.json gives /a/b; none gives nothing.
    auto settings_file = app.state.settings.folder.locate();
    if (!settings_file) return std::nullopt;
    return settings_file->parent_path();
  };
  // The program's own folders, gathered from the settings folder in use and the known folders.
  services.store_app_folders = [&app](std::vector<std::filesystem::path>) {
    // The list passed in is ignored. The folders are collected before the lock is taken, then
    // replace the stored set whole.
    auto settings_file = app.state.settings.folder.locate();
    auto folders = vaults::collect_app_own_folders(vaults::app_folder_candidates(
        settings_file ? std::optional(settings_file->parent_path()) : std::nullopt));
    *app.state.app_folders.lock() = std::move(folders);
  };
  return services;
}

std::expected<void, std::string> setup_without_window(core::Managed& app, std::vector<std::string> args) {
  const AppContext context = build_app_context();
  // The null stands where the window door passes its main window.
  SetupInput input{std::move(args), deep_link_schemes(context.config.plugins.deep_link_schemes), nullptr};
  SetupServices services = app_setup_services(app);
  // Only the window program opens at login: a serve door that a person or a test starts never
  // registers itself there (the page may still turn it on through `set_open_at_login`).
  services.refresh_login_entry = [](desktop::Lifecycle&, bool) {};
  return setup_app(services, input, lifecycle_slot());
}

int run_window_door(const core::CommandTable& table, int argc, char** argv) {
  platform::keep_running_past_file_size_limit();
  app::install_parts();
  static core::Managed* const app = new core::Managed();  // lives until the process ends
  install_vault_events(*app);
  WindowDoorOptions options;
  options.commands = dispatcher_handler(table, *app);
  options.setup = app_setup_services(*app);
  // Subscribed before the run so that events from the setup hook onwards are forwarded;
  // `window_emit` drops those that come before the module is loaded.
  const std::uint64_t listener = core::subscribe(
      [](std::string_view name, std::string_view payload) { window_emit(name, payload); });
  int status = run_window_app(argc, argv, std::move(options));
  // A successful restart replaces the process inside `run_window_app` and does not get here.
  core::unsubscribe(listener);
  return status;
}

}  // namespace tavlen::shell
