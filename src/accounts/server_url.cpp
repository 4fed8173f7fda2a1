/*
 * Lets the page set and read one optional field of the saved application config, rewriting the
 * whole config on each set.
 */
#include "accounts/server_url.h"

#include <mutex>

#include "base/unicode_text.h"
#include "core/args.h"
#include "core/state.h"
#include "json/writer.h"

namespace tavlen::accounts {

std::expected<void, std::string> store_server_url(core::SettingsStore& store, std::optional<std::string> url) {
  // Held from the read to the save: the whole config is written back, so a change saved in between
  // under this lock would be lost.
  std::lock_guard change(store.config_write_lock);
  core::AppConfig config = core::read_app_config(store);
  // Trimming is only for the test: "  " clears the address and later reads as null, while " a " is
  // stored with its spaces.
  if (url && base::trim_white_space(*url).empty()) url.reset();
  config.server_url = std::move(url);
  return core::save_app_config(store, config);
}

void set_server_url_command(core::Call call, core::Managed& app) {
  auto url = core::arg<std::optional<std::string>>(call, "url");
  if (!url) return call.responder.error(std::move(url.error()));
  auto saved = store_server_url(app.state.settings, std::move(*url));
  if (!saved) return call.responder.error(std::move(saved.error()));
  call.responder.json("null");
}

void get_server_url_command(core::Call call, core::Managed& app) {
  const core::AppConfig config = core::read_app_config(app.state.settings);
  if (!config.server_url) return call.responder.json("null");
  std::string out;
  json::append_string(out, *config.server_url);
  call.responder.json(std::move(out));
}

}  // namespace tavlen::accounts
