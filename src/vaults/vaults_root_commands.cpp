/*
 * Chooses, answers and lists the folders under which channel folders live. A root that is given or
 * picked is checked against the app folder, made on disk and only then stored, so a refused
 * folder, or one that can't be made, never reaches the settings. The peek answers without writing
 * anything, while the get command settles and saves the root first and makes its folder
 * afterwards. Failures go back through the responder as text.
 */
#include "vaults/vaults_root_commands.h"

#include <algorithm>
#include <system_error>

#include "core/args.h"
#include "core/state.h"
#include "core/error.h"
#include "json/writer.h"
#include "platform/file_dialogs.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "vaults/channel_folder_search.h"
#include "vaults/channel_parts.h"
#include "vaults/vaults_root_settings.h"
#include "workspaces/app_folder_guard.h"
#include "workspaces/home_dir.h"
#include "workspaces/workspace_folder.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;

namespace {

std::function<bool(const fs::path&)> in_sync_service_folder(const fs::path& home) {
  const auto make = channel_parts().sync_service_test;
  // Without a supplied test, no folder counts as belonging to a sync service.
  if (make == nullptr) return [](const fs::path&) { return false; };
  return make(home);
}

constexpr std::string_view kCreateRoot = "create the workspaces folder";

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// Makes the folder and its missing parents; the `report_io_error` text when that fails.
std::expected<void, std::string> make_root(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(core::report_io_error(core::io_error_context(kCreateRoot, folder), ec));
  // An existing file is no folder: create_directories leaves it and says nothing.
  if (!fs::is_directory(folder, ec)) {
    return std::unexpected(
        core::report_io_error(core::io_error_context(kCreateRoot, folder), std::make_error_code(std::errc::not_a_directory)));
  }
  return {};
}

// Whole parts are compared: "notes" fails as relative and "/data/../notes" for its "..", while
// "/data/..notes" passes.
bool is_plain_path(const fs::path& path) {
  if (!path.is_absolute()) return false;
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == "." || part == ".."; });
}

// Stores `folder` as the chosen root under the settings write lock; the save's text on failure.
std::expected<void, std::string> store_root(core::SettingsStore& store, const fs::path& folder) {
  // Held from the read to the save, so that another holder's change can't fall between them and be
  // overwritten by the older copy.
  std::lock_guard change(store.config_write_lock);
  core::AppConfig config = core::read_app_config(store);
  set_vaults_root_setting(config, folder);
  return core::save_app_config(store, config);
}

}  // namespace

// Folders come root by root, and within a root in whatever order the file system lists them;
// nothing is sorted.
std::vector<std::string> vaults_root_dirs(const core::AppConfig& settings) {
  const auto roots =
      workspaces::channel_root_folders(settings.vaults_root, settings.previous_vaults_roots, settings.workspace_folders);
  std::vector<std::string> dirs;
  std::vector<fs::path> taken;
  for (const auto& root_text : roots) {
    const fs::path root(root_text);
    // A root that the settings name more than once is walked only once.
    if (std::any_of(taken.begin(), taken.end(), [&](const fs::path& t) { return equal_as_written(t, root); })) continue;
    taken.push_back(root);
    std::error_code ec;
    fs::directory_iterator listing(root, ec);
    // A root that is missing or can't be read adds nothing, and an error part-way ends that root's
    // walk but keeps the folders already found.
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
      const std::string name = listing->path().filename().native();
      if (!name.empty() && name.front() == '.') continue;
      std::error_code kind_ec;
      // The entry itself is looked at, not what it points to, so a link to a folder is left out.
      const auto status = listing->symlink_status(kind_ec);
      if (kind_ec || !fs::is_directory(status)) continue;
      std::string text = platform::path_text_lossy(root / name);
      // Comparing the finished text also drops a second name that looks the same once its invalid
      // bytes have been replaced.
      if (std::find(dirs.begin(), dirs.end(), text) == dirs.end()) dirs.push_back(std::move(text));
    }
  }
  return dirs;
}

void set_vaults_root_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  const fs::path folder(*path);
  if (!is_plain_path(folder)) {
    return call.responder.error("The folder you chose is not a plain path for the workspaces folder.");
  }
  if (auto refused = workspaces::check_not_in_app_folder(app.state, folder)) {
    return call.responder.error(std::move(*refused));
  }
  if (auto made = make_root(folder); !made) return call.responder.error(std::move(made.error()));
  if (auto stored = store_root(app.state.settings, folder); !stored) return call.responder.error(std::move(stored.error()));
  call.responder.json("null");
}

void peek_vaults_root_command(core::Call call, core::Managed& app) {
  const core::AppConfig settings = core::read_app_config(app.state.settings);
  // A stored root is answered as written, without a look at the disk; the home fallback is worked
  // out only when there is none.
  if (settings.vaults_root) return call.responder.json(json_text(*settings.vaults_root));
  auto fallback = workspaces::home_vaults_folder();
  if (!fallback) return call.responder.error(std::move(fallback.error()));
  call.responder.json(json_text(platform::path_text_lossy(*fallback)));
}

void get_vaults_root_command(core::Call call, core::Managed& app) {
  core::SettingsStore& store = app.state.settings;
  fs::path root;
  {
    // Reading, settling and saving are one change under the lock. The block ends before make_root,
    // so slow disk work there doesn't hold up other writers of the settings.
    std::lock_guard change(store.config_write_lock);
    core::AppConfig config = core::read_app_config(store);
    auto home = platform::home_folder();
    if (!home) return call.responder.error("Couldn't locate your home folder: " + home.error());
    auto fallback = workspaces::home_vaults_folder();
    if (!fallback) return call.responder.error(std::move(fallback.error()));
    root = settle_vaults_root(config, *home, *fallback, in_sync_service_folder(*home));
    (void)core::save_app_config(store, config);  // the settled root is answered all the same
  }
  if (auto made = make_root(root); !made) return call.responder.error(std::move(made.error()));
  call.responder.json(json_text(platform::path_text_lossy(root)));
}

void pick_vaults_root_command(core::Call call, core::Managed& app) {
  auto picked = platform::pick_folder();
  // The answer has two layers: an empty outer one means nothing was picked and replies null, and a
  // filled one holds either the folder or an error text.
  if (!picked) return call.responder.json("null");
  if (!*picked) return call.responder.error("invalid folder: " + picked->error());
  const fs::path folder = **picked;
  if (auto refused = workspaces::check_not_in_app_folder(app.state, folder)) return call.responder.error(std::move(*refused));
  if (auto made = make_root(folder); !made) return call.responder.error(std::move(made.error()));
  if (auto stored = store_root(app.state.settings, folder); !stored) return call.responder.error(std::move(stored.error()));
  call.responder.json(json_text(platform::path_text_lossy(folder)));
}

void list_vaults_root_dirs_command(core::Call call, core::Managed& app) {
  std::string answer = "[";
  for (const auto& dir : vaults_root_dirs(core::read_app_config(app.state.settings))) {
    // The answer starts as "[" with length 1, so the first folder gets no comma, and an empty list
    // ends as "[]".
    if (answer.size() > 1) answer += ',';
    json::append_string(answer, dir);
  }
  call.responder.json(answer + "]");
}

}  // namespace tavlen::vaults
