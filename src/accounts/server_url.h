// The sync server's address, `server_url` in config.json: kept as the page sent it, cleared when
// it holds nothing but white space.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/call.h"
#include "core/settings.h"

namespace tavlen::accounts {

// Stores (or clears) the address and saves config.json under the settings' write lock.
std::expected<void, std::string> store_server_url(core::SettingsStore& store, std::optional<std::string> url);

void set_server_url_command(core::Call call, core::Managed& app);
void get_server_url_command(core::Call call, core::Managed& app);

}  // namespace tavlen::accounts
