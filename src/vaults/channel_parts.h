// What a channel's services are made of that lives above this subsystem: the index connection
// (index/), the watcher with its batching thread and the sweep of leftover temporary files
// (notes/), and the sync-service test of a folder (health/). The application installs them once at start-up (app/channel_parts.h), before any
// channel opens; `start_vault_services` and the rebuild thread then use them.
//
// Thread-safety: `install_channel_parts` is called before any channel opens; reads after that
// need no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "vaults/index_connection.h"
#include "vaults/vault_event_sink.h"
#include "vaults/vault_services.h"

namespace tavlen::vaults {

struct ChannelParts {
  // Opens the channel's `.context/index.sqlite` (creating it with its schema when missing).
  std::expected<std::unique_ptr<IndexConnection>, std::string> (*open_index)(
      const std::filesystem::path& folder) = nullptr;
  // Starts the watcher on `watch_root` and the batching thread that keeps `services` in step,
  // reporting through `sink`. Nothing is left running on a failure.
  std::expected<std::unique_ptr<VaultWatch>, std::string> (*start_watch)(
      const std::filesystem::path& folder, const std::filesystem::path& watch_root,
      const std::string& key, std::shared_ptr<VaultEventSink> sink, VaultServices services) = nullptr;
  // Removes, once per channel and program run, temporary files of interrupted saves.
  SweepOutcome (*sweep_leftover_temp_files)(const std::filesystem::path& folder) = nullptr;
  // The test of whether a folder lies in one a file-sync service manages, for the user whose
  // home is `home` (health/); the channels folder is settled away from such a home. Null reads
  // as "nothing is synced".
  std::function<bool(const std::filesystem::path&)> (*sync_service_test)(
      const std::filesystem::path& home) = nullptr;
};

void install_channel_parts(const ChannelParts& parts);

// The installed parts; every pointer is null before `install_channel_parts`.
const ChannelParts& channel_parts();

}  // namespace tavlen::vaults
