/*
 * Takes a folder path to a running foreground channel, whether the path was typed, picked or newly
 * made. The command handlers differ in how they get and check the folder; they meet in
 * open_vault_logged, which wraps open_foreground_vault. That function runs its refusals first,
 * then either promotes an entry already held in the background or starts services and registers a
 * new one, and last rewrites the saved settings. The registry entry is found by a key derived from
 * the folder, while the settings and messages keep the path as it was given.
 */
#include "vaults/open_vault.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "base/clock.h"
#include "base/unicode_text.h"
#include "core/args.h"
#include "core/error.h"
#include "core/events.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "json/record.h"
#include "platform/file_dialogs.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/channel_folder_names.h"
#include "vaults/channel_identity_record.h"
#include "vaults/channel_services.h"
#include "vaults/registry.h"
#include "vaults/scope_grants.h"
#include "vaults/session_gate.h"
#include "vaults/vault_state.h"
#include "workspaces/local_workspaces.h"

namespace tavlen::vaults {
namespace {

constexpr std::string_view kTarget = "desktop_lib::commands";
constexpr std::size_t kRecentRows = 10;

using Clock = std::chrono::steady_clock;

// Puts the opened channel first in the recent list and as the last channel; saves.
std::expected<void, std::string> remember_opened(core::SettingsStore& store,
                                                 const records::VaultOpened& record) {
  // The lock spans the read, the change and the save. Without it two opens could start from the
  // same list, and the later save would lose the earlier one's row.
  std::lock_guard change(store.config_write_lock);
  core::AppConfig config = core::read_app_config(store);
  config.last_vault = record.path;
  // Removing the old row before the insert keeps one row per path: with A, B, C stored, opening B
  // leaves A, C and then gives B, A, C. Paths are compared as exact text.
  std::erase_if(config.recent_vaults, [&](const records::RecentVault& row) { return row.path == record.path; });
  config.recent_vaults.insert(config.recent_vaults.begin(),
                              records::RecentVault{record.path, record.name, base::unix_ms_now()});
  // Cut after the insert, so with ten rows stored a new path makes eleven and the last one falls
  // off, while reopening a listed path keeps the count at ten.
  if (config.recent_vaults.size() > kRecentRows) config.recent_vaults.resize(kRecentRows);
  return core::save_app_config(store, config);
}

}  // namespace

std::vector<WorkspaceFolder> recorded_workspace_folders(const core::AppConfig& settings) {
  std::vector<WorkspaceFolder> folders;
  for (const auto& record : settings.workspace_folders) {
    folders.push_back(WorkspaceFolder{record.path, workspace_label(record.org_name)});
  }
  // Appended without looking for duplicates, so a folder recorded in both places appears twice.
  for (const auto& workspace : workspaces::read_local_workspaces(settings.local_workspaces)) {
    folders.push_back(WorkspaceFolder{workspace.path, workspace_label(workspace.name)});
  }
  return folders;
}

std::string vault_display_name(const std::filesystem::path& folder) {
  std::string trimmed = folder.native();
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  // A path ending in a separator still names its last folder, as "/a/b/" names "b".
  const std::string last = std::filesystem::path(trimmed).filename().native();
  // A name with invalid bytes is changed by the lossy conversion, so equality here means the name
  // is valid text. "." and ".." are passed over because they name no folder a person would
  // recognise.
  if (!last.empty() && last != "." && last != ".." && platform::lossy_utf8(last) == last) return last;
  const std::string text = platform::path_text_lossy(folder);
  // For "/" the trimmed path has no last component and stripping leaves nothing, so "/" itself is
  // returned. For "/a/.." the last component is refused above and the whole text "/a/.." is the
  // name.
  std::string stripped = text;
  while (!stripped.empty() && (stripped.back() == '/' || stripped.back() == '\\')) stripped.pop_back();
  return stripped.empty() ? text : stripped;
}

std::expected<records::VaultOpened, std::string> open_foreground_vault(core::Managed& app,
                                                                       const std::string& folder_text) {
  const std::filesystem::path folder(folder_text);

  // Comes before the folder checks, so a call the gate refuses gets the sign-in text and not one
  // about the folder.
  if (!session_gate_allows(stored_session_note(vault_state(app)), folder_text, session_gate_key(folder))) {
    return std::unexpected(std::string("Sign in to open this channel."));
  }
  if (auto refused = refuse_workspace_folder(folder, recorded_workspace_folders(
                                                         core::read_app_config(app.state.settings)))) {
    return std::unexpected(std::move(*refused));
  }
  std::error_code ec;
  // The error_code form doesn't throw on a file-system error; a folder that can't be looked at
  // answers false and gets the same message as one that is missing.
  if (!std::filesystem::is_directory(folder, ec)) {
    return std::unexpected("Couldn't open the folder " + folder_text +
                           ": it isn't a folder (it may have been moved, renamed or deleted)");
  }
  const auto total_start = Clock::now();
  // The key identifies the channel in the registry. Where the path can be canonicalised, different
  // spellings of one folder lead to the same entry.
  auto key = vault_key_for_folder(folder);
  if (!key) return std::unexpected(std::move(key.error()));
  // Checked on the key and not on the path as given, so a link that was resolved into the key is
  // judged by the folder it leads to.
  if (auto refused = check_not_app_folder(app.state, std::filesystem::path(*key))) {
    return std::unexpected(std::move(*refused));
  }
  // The page may read the folder's files from here on; the grant goes with the last entry holding it.
  auto scopes = grant_folder_scopes(std::filesystem::path(*key));

  records::VaultTiming timing;
  std::uint64_t epoch = 0;
  bool promoted = false;
  auto& locked = vaults::vault_state(app).vault_registry;

  // A channel held in the background is promoted: it keeps its epoch and its running services.
  auto promote = [&](VaultRegistry& registry) -> std::optional<VaultEntry> {
    std::optional<VaultEntry> previous;
    // The displaced entry comes back here only if it isn't held in the background; a background
    // one stays registered and running, and previous stays empty.
    if (registry.foreground != *key) previous = take_foreground_vault(registry);
    registry.foreground = *key;
    // Both callers have just found the key under the same lock, which is what keeps at() from
    // throwing. Call promote only after that check, with the lock still held.
    VaultEntry& entry = registry.vaults.at(*key);
    // An entry opened in the background may have no grant yet; one that has a grant keeps it. The
    // background flag stays set, so opening another folder later leaves this entry running.
    if (!entry.scopes) entry.scopes = scopes;
    epoch = entry.epoch;
    promoted = true;
    return previous;
  };
  auto held_in_background = [&](VaultRegistry& registry) {
    auto found = registry.vaults.find(*key);
    // An entry that is merely in the foreground doesn't count. Reopening the current channel
    // therefore starts new services and takes a new epoch.
    return found != registry.vaults.end() && found->second.background;
  };

  const auto promotion_start = Clock::now();
  std::optional<VaultEntry> previous;
  {
    auto registry = locked.lock();
    // A first look, before any services are started: when it succeeds, the costly start below is
    // skipped altogether.
    if (held_in_background(*registry)) previous = promote(*registry);
  }
  if (promoted) {
    if (previous) drop_vault_entry(std::move(*previous));
    timing.publish_ms = base::whole_ms_since(promotion_start);
  } else {
    // Runs without the registry lock, so a slow start doesn't block other users of the registry. A
    // failure returns before the registry has been touched, leaving the earlier foreground channel
    // open.
    auto started = start_vault_services(folder, *key, vaults::vault_state(app).vault_events);
    if (!started) return std::unexpected(std::move(started.error()));
    const auto publish_start = Clock::now();
    std::optional<VaultEntry> replaced;
    {
      auto registry = locked.lock();
      // Looked up again because the lock was free during the start. If another call registered the
      // same key in the background meanwhile, its entry is promoted with its own epoch and no
      // number is taken here.
      if (held_in_background(*registry)) {
        previous = promote(*registry);
      } else {
        // Taken under the same lock as the insert, so epochs rise in the order of registration:
        // with the counter at 4 this entry gets 5.
        epoch = take_next_epoch(*registry);
        // Must come before the insert, which moves the services and the watch out of started.
        // Without a watch it is handed an empty future, one that has no state to wait on.
        spawn_index_rebuild(started->services, folder, *key, epoch, vaults::vault_state(app).vault_events,
                            started->watch ? started->watch->watching() : std::shared_future<void>());
        // On a reopen of the current channel its old entry comes out here, so the insert below
        // finds the key free. What replaced catches is an entry under this key that was neither
        // foreground nor background.
        previous = take_foreground_vault(*registry);
        replaced = insert_vault_entry(
            *registry, *key,
            VaultEntry{std::move(started->watch), folder, std::move(started->services), epoch, false, scopes});
        // Set after the insert because take_foreground_vault has cleared it; by now the key names
        // an entry that is present.
        registry->foreground = *key;
      }
    }
    if (previous) drop_vault_entry(std::move(*previous));
    if (replaced) drop_vault_entry(std::move(*replaced));
    if (promoted) {
      // Another call registered it in the background meanwhile; the services started here go.
      drop_vault_entry(VaultEntry{std::move(started->watch), folder, std::move(started->services), 0, false, nullptr});
    } else {
      // Filled only when this call's own services were registered; a promoted channel leaves these
      // two at their initial values.
      timing.index_open_ms = started->index_open_ms;
      timing.watcher_ms = started->watcher_ms;
      timing.publish_ms = base::whole_ms_since(publish_start);
    }
  }

  const auto config_start = Clock::now();
  // The path is the one given, not the key, and remember_opened matches rows on it. A link and its
  // target can thus share one registry entry yet have two recent rows. The timing stays empty
  // until the save has been measured.
  records::VaultOpened record{platform::path_text_lossy(folder), vault_display_name(folder), epoch,
                              std::nullopt, *key};
  if (auto saved = remember_opened(app.state.settings, record); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  timing.config_ms = base::whole_ms_since(config_start);
  timing.total_ms = base::whole_ms_since(total_start);
  record.timing = timing;

  core::log_info(kTarget, "[open_vault] " + folder_text + ": index_open " +
                              std::to_string(timing.index_open_ms) + "ms watcher " +
                              std::to_string(timing.watcher_ms) + "ms publish " +
                              std::to_string(timing.publish_ms) + "ms config " +
                              std::to_string(timing.config_ms) + "ms total " +
                              std::to_string(timing.total_ms) + "ms" +
                              (promoted ? " (already open in the background)" : ""));
  core::emit("vault-opened", records::answer_vault_opened(record));
  return record;
}

std::expected<records::VaultOpened, std::string> open_vault_logged(core::Managed& app,
                                                                   const std::string& folder) {
  auto opened = open_foreground_vault(app, folder);
  if (!opened) core::log_error(kTarget, "[open_vault] failed for " + folder + ": " + opened.error());
  return opened;
}

std::optional<std::filesystem::path> free_vault_folder_name(const std::filesystem::path& parent,
                                                            const std::string& name) {
  // A candidate the file system cannot be asked about counts as free; creating it then answers
  // the real failure.
  auto is_free = [](const std::filesystem::path& candidate) {
    std::error_code ec;
    return !std::filesystem::exists(candidate, ec);
  };
  if (auto first = parent / name; is_free(first)) return first;
  // The bare name was tried first, so numbering starts at 2: with "Notes" and "Notes 2" taken the
  // answer is "Notes 3", and "Notes 99" is the last one tried.
  for (int n = 2; n <= 99; ++n) {
    if (auto candidate = parent / (name + " " + std::to_string(n)); is_free(candidate)) return candidate;
  }
  return std::nullopt;
}

void open_vault_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  // A relative path would be read against the process's working directory, so it is refused before
  // it can name a folder the caller didn't mean.
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto opened = open_vault_logged(app, *path);
  if (!opened) return call.responder.error(std::move(opened.error()));
  call.responder.json(records::answer_vault_opened(std::move(*opened)));
}

void pick_vault_command(core::Call call, core::Managed& app) {
  auto picked = platform::pick_folder();
  if (!picked) return call.responder.json(records::answer_optional_vault_opened(std::nullopt));
  // Two layers: the outer value is empty when the person cancelled, which is answered as a normal
  // result, and the inner one carries the error of a pick that can't be used.
  if (!*picked) return call.responder.error("invalid folder: " + picked->error());
  auto opened = open_vault_logged(app, (*picked)->native());
  if (!opened) return call.responder.error(std::move(opened.error()));
  call.responder.json(records::answer_optional_vault_opened(std::move(*opened)));
}

void create_vault_command(core::Call call, core::Managed& app) {
  auto parent = core::arg<std::string>(call, "parent");
  if (!parent) return call.responder.error(std::move(parent.error()));
  if (auto absolute = platform::require_absolute(*parent); !absolute) return call.responder.error(std::move(absolute.error()));
  auto name = core::arg<std::string>(call, "name");
  if (!name) return call.responder.error(std::move(name.error()));
  *name = std::string(base::trim_white_space(*name));
  // A name must be one plain folder name.
  if (name->empty() || *name == "." || *name == ".." ||
      name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
      platform::lossy_utf8(*name) != *name) {
    // A name of nothing but white space is empty by now, after the trim. The character set is
    // given with its length of 3 because its last character is a NUL, where a plain C string would
    // end.
    return call.responder.error("invalid channel name");
  }
  auto folder = free_vault_folder_name(*parent, *name);
  if (!folder) return call.responder.error("a folder with that name already exists");
  // Refused before anything is made: the open below would refuse it only after the folder exists.
  if (auto refused = check_not_app_folder(app.state, *folder)) return call.responder.error(std::move(*refused));
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) {
    return call.responder.error(
        core::report_io_error(core::io_error_context("create the folder", *folder), ec));
  }
  // A failure from here on leaves the new folder on disk.
  auto opened = open_vault_logged(app, folder->native());
  if (!opened) return call.responder.error(std::move(opened.error()));
  call.responder.json(records::answer_vault_opened(std::move(*opened)));
}

std::expected<void, std::string> create_new_vault_folder(const std::filesystem::path& path) {
  std::error_code ec;
  // A single-component path such as "notes" has no parent, so there is nothing to make first.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(platform::os_error_text(ec));
  }
  // Making the folder and learning whether it was already there are one step, so a folder that
  // appears just before this call isn't taken for a new one.
  const bool made = std::filesystem::create_directory(path, ec);
  const std::string text = platform::path_text_lossy(path);
  // An existing folder is not an error to create_directory; it is here, as is a file.
  if ((!ec && !made) || ec == std::errc::file_exists) {
    return std::unexpected("There is already a folder at " + text + ". Choose another place.");
  }
  if (ec) return std::unexpected("Couldn't create the folder " + text + ": " + platform::os_error_text(ec));
  return {};
}

void open_vault_in_root_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto create = core::arg<std::optional<bool>>(call, "create");
  if (!create) return call.responder.error(std::move(create.error()));
  auto new_folder = core::arg<std::optional<bool>>(call, "newFolder");
  if (!new_folder) return call.responder.error(std::move(new_folder.error()));
  // Either flag asks for a folder to be made. They differ when one exists: create alone opens it,
  // while newFolder, which wins when both are set, refuses it.
  const bool making = create->value_or(false) || new_folder->value_or(false);
  const std::filesystem::path folder(*path);
  auto settings = core::read_app_config(app.state.settings);
  std::error_code ec;
  if (!making) {
    if (!std::filesystem::is_directory(folder, ec)) {
      return call.responder.error("Couldn't find the channel folder " + *path +
                                  " \u2014 it may have been moved, renamed or deleted");
    }
  } else {
    // Both refusals also happen inside the open, but by then the folder would have been made.
    if (auto refused = refuse_workspace_folder(folder, recorded_workspace_folders(settings))) {
      return call.responder.error(std::move(*refused));
    }
    if (auto refused = check_not_app_folder(app.state, folder)) return call.responder.error(std::move(*refused));
    // Looks at the entry itself without following a link, so a dangling link counts as present and
    // skips the path check. An entry whose status can't be read counts as absent and is checked.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
      auto again = core::read_app_config(app.state.settings);
      std::optional<std::filesystem::path> root;
      if (again.vaults_root) root = std::filesystem::path(*again.vaults_root);
      if (auto refused = check_channel_folder_path(folder, root)) return call.responder.error(std::move(*refused));
    }
    if (new_folder->value_or(false)) {
      if (auto made = create_new_vault_folder(folder); !made) return call.responder.error(std::move(made.error()));
    } else {
      // Reports no error for a folder that already exists, which is what lets create open an
      // existing channel.
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        return call.responder.error(
            core::report_io_error(core::io_error_context("create the folder", folder), ec));
      }
    }
  }
  auto opened = open_vault_logged(app, *path);
  if (!opened) return call.responder.error(std::move(opened.error()));
  call.responder.json(records::answer_vault_opened(std::move(*opened)));
}

}  // namespace tavlen::vaults
