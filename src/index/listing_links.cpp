#include "index/listing_links.h"

#include <optional>
#include <string>

#include "core/log.h"
#include "index/links_across.h"
#include "vaults/channel_call.h"
#include "vaults/vault_state.h"

namespace tavlen::index {

namespace {

constexpr std::string_view kLogTarget = "desktop_lib::commands";

// The open channel's connection with its lock held, or none when the channel is not open.
std::optional<vaults::LockedDatabase<base::Connection>> open_channel_database(
    core::Managed& app, std::string_view folder, vaults::VaultServices& services) {
  {
    auto registry = vaults::vault_state(app).vault_registry.lock();
    auto found = vaults::find_open_vault(*registry, folder);
    if (!found) return std::nullopt;
    services = std::move(*found);
  }
  return vaults::lock_channel_database<base::Connection>(services);
}

}  // namespace

std::uint64_t answer_channel_listing(core::Managed& app, workspaces::ChannelEstate& estate,
                                     std::string_view account_id,
                                     std::vector<workspaces::ChannelPair> pairs) {
  std::uint64_t count = 0;
  for (const workspaces::ChannelPair& pair : pairs) {
    vaults::VaultServices services;
    auto held = open_channel_database(app, pair.folder, services);
    if (!held) continue;
    auto written = resolve_links_across(held->db(), estate, account_id, pair.channel_id);
    if (!written) {
      core::log_warn(kLogTarget,
                     "links across channels not answered for one channel: " + written.error());
      continue;
    }
    count += *written;
  }
  return count;
}

void clear_dropped_channel_links(core::Managed& app, std::string_view folder) {
  vaults::VaultServices services;
  auto held = open_channel_database(app, folder, services);
  if (!held) return;
  if (auto cleared = clear_links_across(held->db()); !cleared) {
    core::log_warn(kLogTarget, "links across channels not cleared for one channel: " + cleared.error());
  }
}

}  // namespace tavlen::index
