// The answers of the channel commands: the channel just opened (also the payload of `vault-opened`)
// and the result of renaming a folder in place, with the three bodies that turn them into command
// replies. Written only, compact, never read back. Plain values; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace tavlen::records {

// How long each step of an opening took, in whole milliseconds.
struct VaultTiming {
  std::uint64_t index_open_ms = 0;
  std::uint64_t watcher_ms = 0;
  std::uint64_t publish_ms = 0;
  std::uint64_t config_ms = 0;
  std::uint64_t total_ms = 0;
  friend bool operator==(const VaultTiming&, const VaultTiming&) = default;
};

// Keys path, name, epoch, timing, key; `timing` and `key` are left out when absent.
struct VaultOpened {
  std::string path;
  std::string name;
  std::uint64_t epoch = 0;
  std::optional<VaultTiming> timing;
  std::optional<std::string> key;  // the channel's vault key in the registry
  friend bool operator==(const VaultOpened&, const VaultOpened&) = default;
};

// Keys renamed, path, reason; `reason` is written as null when absent.
struct FolderRename {
  bool renamed = false;
  std::string path;
  std::optional<std::string> reason;  // why the folder was not renamed
  friend bool operator==(const FolderRename&, const FolderRename&) = default;
};

// The JSON reply bodies.
std::string answer_vault_opened(VaultOpened opened);
// The literal null when there is none (a cancelled pick, no last vault).
std::string answer_optional_vault_opened(std::optional<VaultOpened> opened);
std::string answer_folder_rename(FolderRename rename);

}  // namespace tavlen::records

template <>
struct tavlen::json::Describe<tavlen::records::VaultTiming> {
  using T = tavlen::records::VaultTiming;
  static constexpr auto record = json::record<T>("VaultTiming",
      json::field("indexOpenMs", &T::index_open_ms),
      json::field("watcherMs", &T::watcher_ms),
      json::field("publishMs", &T::publish_ms),
      json::field("configMs", &T::config_ms),
      json::field("totalMs", &T::total_ms));
};

template <>
struct tavlen::json::Describe<tavlen::records::VaultOpened> {
  using T = tavlen::records::VaultOpened;
  static constexpr auto record = json::record<T>("VaultOpened",
      json::field("path", &T::path),
      json::field("name", &T::name),
      json::field("epoch", &T::epoch),
      json::field("timing", &T::timing).omit_when_empty(),
      json::field("key", &T::key).omit_when_empty());
};

template <>
struct tavlen::json::Describe<tavlen::records::FolderRename> {
  using T = tavlen::records::FolderRename;
  static constexpr auto record = json::record<T>("FolderRename",
      json::field("renamed", &T::renamed),
      json::field("path", &T::path),
      json::field("reason", &T::reason));
};
