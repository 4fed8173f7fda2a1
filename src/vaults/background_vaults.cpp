/*
 * Opens and releases channels held in the background of the shared registry. An open turns the
 * folder into a key, refuses the program's own folders, looks in the registry, starts the services
 * with the lock released, and looks again before inserting. A release either clears the mark of
 * the foreground entry or takes the entry out and closes it. Entries change only under the
 * registry lock, while starting and closing services happens outside it, so nothing learned about
 * an entry holds after an unlock. The two commands wrap these calls and answer the caller.
 */
#include "vaults/background_vaults.h"

#include <optional>
#include <system_error>
#include <utility>

#include "core/args.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "platform/paths.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/channel_services.h"
#include "vaults/open_vault.h"
#include "vaults/vault_state.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;
namespace {

// Whether `path` begins, component by component, with `folder`.
bool begins_with(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // Whole components are compared, so /data/notes-old does not begin with /data/notes, while
    // /data/notes begins with itself. The end test comes first because a shorter path runs out
    // before the folder does, and its end must not be dereferenced.
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

BackgroundVault note_background_vault_path(VaultEntry& entry, const std::string& key) {
  entry.background = true;
  return BackgroundVault{key, platform::path_text_lossy(entry.root), entry.epoch};
}

std::expected<BackgroundVault, std::string> register_background_vault(
    LockedVaultRegistry& locked, core::AppState& state, const std::string& folder_text,
    std::shared_ptr<VaultEventSink> callbacks) {
  const fs::path folder(folder_text);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    return std::unexpected("Couldn't open the folder " + folder_text +
                           ": it isn't a folder (it may have been moved, renamed or deleted)");
  }
  auto key = vault_key_for_folder(folder);
  if (!key) return std::unexpected(std::move(key.error()));
  // The guard gets the key's path rather than the text the caller sent, so it judges the same form
  // the registry is searched by.
  if (auto refused = check_not_app_folder(state, fs::path(*key))) return std::unexpected(std::move(*refused));

  {
    // A channel that is already registered only gets its mark here, which spares starting services
    // that would be dropped again.
    auto registry = locked.lock();
    if (auto it = registry->vaults.find(*key); it != registry->vaults.end()) {
      return note_background_vault_path(it->second, *key);
    }
  }
  auto started = start_vault_services(folder, *key, callbacks);
  if (!started) return std::unexpected(std::move(started.error()));

  std::optional<BackgroundVault> already;
  {
    auto registry = locked.lock();
    if (auto it = registry->vaults.find(*key); it != registry->vaults.end()) {
      already = note_background_vault_path(it->second, *key);
    } else {
      // The epoch is taken only once the insert is certain, so an open that finds the key
      // registered meanwhile uses none up.
      const std::uint64_t epoch = take_next_epoch(*registry);
      // This has to come before the emplace, which moves the watch and the services out of
      // `started`. Without a watch the rebuild gets a future that has no shared state.
      spawn_index_rebuild(started->services, folder, *key, epoch, callbacks,
                          started->watch ? started->watch->watching() : std::shared_future<void>());
      registry->vaults.emplace(*key, VaultEntry{std::move(started->watch), folder,
                                                std::move(started->services), epoch, true, nullptr});
      return BackgroundVault{*key, platform::path_text_lossy(folder), epoch};
    }
  }
  // Another open registered the folder while these services started; they are not needed.
  drop_vault_entry(VaultEntry{std::move(started->watch), folder, std::move(started->services), 0, false, nullptr});
  return *already;
}

bool release_background_vault(LockedVaultRegistry& locked, std::string_view vault) {
  std::optional<VaultEntry> removed;
  {
    auto guarded = locked.lock();
    VaultRegistry& registry = *guarded;
    auto key = resolve_vault_key(registry, vault);
    if (!key) return false;
    auto it = registry.vaults.find(*key);
    if (registry.foreground == *key) {
      it->second.background = false;
      return true;
    }
    // Moved out before the erase, so that the entry outlives its place in the map and can be
    // closed once the lock is gone.
    removed = std::move(it->second);
    registry.vaults.erase(it);
  }
  close_vault_entry(std::move(*removed));
  return true;
}

std::vector<fs::path> vaults_under_folder(LockedVaultRegistry& locked, const fs::path& folder) {
  std::vector<fs::path> roots;
  {
    auto registry = locked.lock();
    for (const auto& [key, entry] : registry->vaults) roots.push_back(entry.root);
  }
  const fs::path resolved_folder = guard_path_forms(folder);
  // Only the comparison uses the resolved forms; the roots are returned as stored, so one that
  // reaches the folder through a link need not start with its text.
  std::erase_if(roots, [&](const fs::path& root) { return !begins_with(guard_path_forms(root), resolved_folder); });
  return roots;
}

void open_background_vault_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  const auto settings = core::read_app_config(app.state.settings);
  std::expected<BackgroundVault, std::string> opened;
  // A refusal here and a failed registration share the logged error path below, whereas a missing
  // or relative path was answered above without a log line.
  if (auto refused = refuse_workspace_folder(fs::path(*path), recorded_workspace_folders(settings))) {
    opened = std::unexpected(std::move(*refused));
  } else {
    opened = register_background_vault(vaults::vault_state(app).vault_registry, app.state, *path, vaults::vault_state(app).vault_events);
  }
  if (!opened) {
    core::log_error("desktop_lib::commands",
                    "[open_background_vault] failed for " + *path + ": " + opened.error());
    return call.responder.error(std::move(opened.error()));
  }
  call.responder.json(json::write_text(*opened));
}

void close_background_vault_command(core::Call call, core::Managed& app) {
  auto vault = core::arg<std::string>(call, "vault");
  if (!vault) return call.responder.error(std::move(vault.error()));
  call.responder.json(release_background_vault(vaults::vault_state(app).vault_registry, *vault) ? "true" : "false");
}

}  // namespace tavlen::vaults
