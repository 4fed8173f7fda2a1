/*
 * Turns the text of the settings file into an AppConfig and back, and keeps a SettingsStore's
 * cached copy in step with the disk. The object and array readers differ in how they find a
 * member's index; both hand it to read_member, which picks the type to read. Whichever of read and
 * save comes first fills the cache under cache_mutex, and a save writes the disk before it
 * replaces the cache.
 */
#include "core/settings.h"

#include <array>
#include <set>

#include "base/atomic_writer.h"
#include "core/settings_load.h"
#include "json/record.h"
#include "json/source.h"
#include "platform/paths.h"

namespace tavlen::core {

namespace {

// The position of a name is its case number in read_member and the place of its value in the array
// form, so moving an entry without its case would read a value into the wrong member. A new member
// goes at the end, with a case of its own, and into serialize_app_config.
constexpr std::array<std::string_view, 8> kKeys = {
    "last_vault",         "recent_vaults",         "server_url",        "vaults_root",
    "vaults_root_chosen", "previous_vaults_roots", "workspace_folders", "local_workspaces"};
constexpr std::size_t kVaultsRoot = 3;

// The caller keeps index below kKeys.size(): 7 and anything above it land in the default case. A
// value that fails to read leaves its member as it was.
json::Result<void> read_member(json::Source& src, AppConfig& out, std::size_t index) {
  auto assign = [](auto&& result, auto& member) -> json::Result<void> {
    if (!result) return std::unexpected(std::move(result.error()));
    member = std::move(*result);
    return {};
  };
  switch (index) {
    case 0: return assign(json::read<std::optional<std::string>>(src), out.last_vault);
    case 1: return assign(records::read_recent_vaults(src), out.recent_vaults);
    case 2: return assign(json::read<std::optional<std::string>>(src), out.server_url);
    case 3: return assign(json::read<std::optional<std::string>>(src), out.vaults_root);
    case 4: return assign(json::read<bool>(src), out.vaults_root_chosen);
    case 5: return assign(json::read<std::vector<std::string>>(src), out.previous_vaults_roots);
    case 6: return assign(records::read_workspace_folder_records(src), out.workspace_folders);
    default: return assign(records::read_local_workspace_records(src), out.local_workspaces);
  }
}

json::Result<void> read_object(json::Source& src, AppConfig& out) {
  if (auto r = src.enter_object(); !r) return r;
  std::set<std::string, std::less<>> seen;
  for (;;) {
    auto key = src.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    // Renamed before the duplicate check, so `workspace_root` followed by `vaults_root` puts one
    // name into `seen` twice and fails as a duplicate of `vaults_root`.
    std::string_view name = **key == "workspace_root" ? kKeys[kVaultsRoot] : **key;
    // Checked before the lookup, so a repeated unknown key is an error too, though a single one is
    // skipped.
    if (!seen.emplace(name).second) {
      return std::unexpected(src.fail("duplicate field `" + std::string(name) + "`"));
    }
    std::size_t index = 0;
    while (index < kKeys.size() && kKeys[index] != name) ++index;
    if (index == kKeys.size()) {
      if (auto r = src.skip(); !r) return r;
      continue;
    }
    if (auto r = read_member(src, out, index); !r) return r;
  }
}

// Values go by place: `[null, []]` fills last_vault and recent_vaults, ends at i = 2 and leaves
// the other six members at their defaults.
json::Result<void> read_array(json::Source& src, AppConfig& out) {
  if (auto r = src.enter_array(); !r) return r;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto more = src.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      if (i > 0) return {};
      return std::unexpected(src.fail("invalid length 0, expected struct AppConfig with 8 elements"));
    }
    if (auto r = read_member(src, out, i); !r) return r;
  }
  // The loop stops after the eighth value without having seen the end of the array, so ask once
  // more; a ninth value is refused.
  auto more = src.next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  if (*more) return std::unexpected(src.too_many_elements());
  return {};
}

}  // namespace

json::Result<AppConfig> parse_app_config(std::string_view text) {
  json::Tokenizer tokens(text);
  json::TextSource src(tokens);
  AppConfig out;
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  json::Result<void> read;
  if (*kind == json::Kind::object) read = read_object(src, out);
  else if (*kind == json::Kind::array) read = read_array(src, out);
  else read = std::unexpected(src.wrong_type(*kind, "struct AppConfig"));
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto end = tokens.finish(); !end) return std::unexpected(std::move(end.error()));
  return out;
}

std::string serialize_app_config(const AppConfig& config) {
  json::Writer w(json::Layout::indented);
  w.begin_object();
  w.key("last_vault");
  json::write(w, config.last_vault);
  records::write_recent_vaults_field(w, config.recent_vaults);
  w.key("server_url");
  json::write(w, config.server_url);
  w.key("vaults_root");
  json::write(w, config.vaults_root);
  w.key("vaults_root_chosen");
  w.boolean(config.vaults_root_chosen);
  records::write_previous_roots_field(w, config.previous_vaults_roots);
  records::write_workspace_folders_field(w, config.workspace_folders);
  records::write_local_workspaces_field(w, config.local_workspaces);
  w.end_object();
  return w.take();
}

std::expected<void, std::string> write_app_config_file(const std::filesystem::path& path,
                                                       const AppConfig& config) {
  auto written = base::write_file_atomically(path, serialize_app_config(config));
  if (!written) {
    return std::unexpected("couldn't write the settings file " + platform::path_text_lossy(path) +
                           ": " + written.error());
  }
  return {};
}

AppConfig clone_app_config(const AppConfig& config) { return config; }

std::expected<void, std::string> SettingsStore::write_file_locked(const std::filesystem::path& path,
                                                                  const AppConfig& config) {
  // Refused before any disk access, so the unreadable file stays where it is.
  if (keep_aside_failure) {
    return std::unexpected("couldn't write the settings file " + platform::path_text_lossy(path) +
                           ": the unreadable file could not be kept aside (" + *keep_aside_failure +
                           ")");
  }
  return write_app_config_file(path, config);
}

AppConfig read_app_config(SettingsStore& store) {
  // Held through the load, so two first callers cannot both load, and until the returned copy is
  // made.
  std::lock_guard lock(store.cache_mutex);
  if (!store.cache) store.cache = load_app_config_file(store);
  return *store.cache;
}

std::expected<void, std::string> save_app_config(SettingsStore& store, const AppConfig& config) {
  auto path = store.folder.locate();
  if (!path) return std::unexpected(std::move(path.error()));
  std::lock_guard lock(store.cache_mutex);
  // Must come before the write: the load may set keep_aside_failure, which write_file_locked then
  // checks.
  if (!store.cache) store.cache = load_app_config_file(store);
  if (auto written = store.write_file_locked(*path, config); !written) return written;
  store.cache = config;
  return {};
}

}  // namespace tavlen::core
