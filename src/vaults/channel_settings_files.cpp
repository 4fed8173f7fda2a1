/*
 * Reads and writes the small JSON files in a channel's `.context` folder on behalf of the page. A
 * command parses its arguments, has the registry resolve the channel to a root through
 * `guarded_root`, and then works on that root by path. Types and start files are written as given,
 * while the config record is merged first, because the page and native writers share it. Reads and
 * writes both refuse a linked `.context`, and failures travel up as text until
 * `vault_file_command` answers the call.
 */
#include "vaults/channel_settings_files.h"

#include <algorithm>
#include <array>

#include "base/atomic_writer.h"
#include "core/args.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_identity_record.h"
#include "vaults/vault_guard.h"

namespace tavlen::vaults {

namespace {

// The keys the page's sync record and detach flow own; every other key belongs to native writers.
constexpr std::array<std::string_view, 23> kPageKeys = {
    "organizationId", "serverVaultId", "accountUserId",  "server",          "docs",
    "folders",        "pushed",        "baseline",       "executable",      "scriptIds",
    "authored",       "rejoin",        "broughtIn",      "lastLive",        "gitHead",
    "folderBaseline", "unsent",        "heldViewOnly",   "revokedFolders",  "deadFoldersHeld",
    "deletesToConfirm", "movesToSend", "detachedFrom"};

// Decides who owns a key in the merge. A key missing from the list is treated as native and
// survives a page write that leaves it out, so a new page key must be added here before the page
// can delete it.
bool is_page_key(std::string_view key) {
  return std::find(kPageKeys.begin(), kPageKeys.end(), key) != kPageKeys.end();
}

std::string_view file_name(ContextFile file) {
  switch (file) {
    case ContextFile::config: return "config.json";
    case ContextFile::types: return "types.json";
    case ContextFile::start: break;
  }
  // Reached for `start`; a value outside the enum would end up here as well.
  return "start.json";
}

// Turns the caller's channel choice into a folder. The epoch is passed on for the registry's
// check, and a refusal there comes back before any file is touched.
std::expected<std::filesystem::path, std::string> guarded_root(
    LockedVaultRegistry& registry, ContextFile file, std::optional<std::string_view> vault,
    std::optional<std::uint64_t> expected_epoch) {
  // Only the config pair may name a background channel.
  auto guarded = resolve_target_vault(registry, file == ContextFile::config ? vault : std::nullopt,
                                      expected_epoch);
  if (!guarded) return std::unexpected(std::move(guarded.error()));
  return std::move(guarded->root);  // the services handle is let go here
}

}  // namespace

// A missing file is a success holding an empty optional, which callers must tell apart from a file
// with empty text. Text that is not UTF-8 is an error, since the result is sent to the page as a
// JSON string.
std::expected<std::optional<std::string>, std::string> read_vault_context_file(
    const std::filesystem::path& root, std::string_view name) {
  if (context_is_link(root)) return std::unexpected(std::string(kLinkedContextRefused));
  auto bytes = read_file_if_present(root / ".context" / name);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (*bytes && !platform::is_valid_utf8(**bytes)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return std::move(*bytes);
}

std::expected<void, std::string> write_vault_context_file(const std::filesystem::path& root,
                                                          std::string_view name, std::string_view text) {
  // The `true` follows a link, so a root reached through one still counts as a folder. A root that
  // is gone, is a file or cannot be probed is refused before anything is written.
  auto kind = platform::entry_kind(root, true);
  if (!kind || *kind != platform::EntryKind::Folder) {
    return std::unexpected("This channel's folder is no longer at " + platform::path_text_lossy(root) +
                           ". Nothing was written.");
  }
  if (context_is_link(root)) return std::unexpected(std::string(kLinkedContextRefused));
  return base::write_file_atomically(root / ".context" / name, text);
}

// Merges by ownership. With {"server":"a","x":1} on disk and {"docs":{}} from the page, the result
// is {"docs":{},"x":1}: the page owns "server" and left it out, so it goes, while "x" is native
// and stays.
std::expected<void, std::string> write_vault_config_text(const std::filesystem::path& root,
                                                         std::string_view text) {
  auto page = json::parse(text);
  if (!page || !page->is_object()) return std::unexpected(std::string(kRecordNotObject));
  // Held until the function returns, so that reading the old record, merging and writing form one
  // step. Were it taken only for the write, a native key saved in between by another holder of
  // this lock would be lost.
  auto lock = lock_channel_record(root);
  if (context_is_link(root)) return std::unexpected(std::string(kLinkedContextRefused));
  // A record the system cannot read at all is left alone, so no native key is lost unseen. A
  // record that cannot be read as JSON has no keys to keep; the page's text replaces it.
  auto bytes = read_file_if_present(channel_config_path(root));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::optional<json::Value> current;
  if (*bytes) {
    if (auto record = json::parse(**bytes)) current = std::move(*record);
  }
  json::Value merged = std::move(*page);
  bool kept_any = false;
  // A record that parses as something other than an object, such as an array, has no keys to carry
  // over and is replaced too.
  if (current && current->is_object()) {
    for (const auto& member : *current->as_object()) {
      // When both sides hold a native key, the page's value wins; the value on disk only fills a
      // gap.
      if (is_page_key(member.key) || merged.find(member.key)) continue;
      merged.set(member.key, member.value);
      kept_any = true;
    }
  }
  // Nothing to add: the page's bytes go to disk exactly as given.
  return write_vault_context_file(root, "config.json", kept_any ? json::write_canonical(merged) : text);
}

std::expected<std::optional<std::string>, std::string> get_vault_file(
    LockedVaultRegistry& registry, ContextFile file, std::optional<std::string_view> vault,
    std::optional<std::uint64_t> expected_epoch) {
  auto root = guarded_root(registry, file, vault, expected_epoch);
  if (!root) return std::unexpected(std::move(root.error()));
  return read_vault_context_file(*root, file_name(file));
}

// The config file must go through the merging writer; sending it straight to
// `write_vault_context_file` would wipe the native keys.
std::expected<void, std::string> set_vault_file(LockedVaultRegistry& registry, ContextFile file,
                                                std::string_view content,
                                                std::optional<std::string_view> vault,
                                                std::optional<std::uint64_t> expected_epoch) {
  auto root = guarded_root(registry, file, vault, expected_epoch);
  if (!root) return std::unexpected(std::move(root.error()));
  if (file == ContextFile::config) return write_vault_config_text(*root, content);
  return write_vault_context_file(*root, file_name(file), content);
}

// Serves both directions, and each path answers the responder once. Arguments are all parsed
// before the registry is asked, so a malformed call changes nothing.
void vault_file_command(core::Call call, LockedVaultRegistry& registry, ContextFile file, bool write) {
  std::string content;
  if (write) {
    auto given = core::arg<std::string>(call, "content");
    if (!given) return call.responder.error(std::move(given.error()));
    content = std::move(*given);
  }
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return call.responder.error(std::move(epoch.error()));
  std::optional<std::string> vault;
  if (file == ContextFile::config) {  // the others take no `vault` and ignore one sent
    auto named = core::arg<std::optional<std::string>>(call, "vault");
    if (!named) return call.responder.error(std::move(named.error()));
    vault = std::move(*named);
  }
  // The view borrows from the local `vault`, which outlives the calls below. It stays empty when
  // no channel was named, leaving the choice to the registry.
  const std::optional<std::string_view> vault_view =
      vault ? std::optional<std::string_view>(*vault) : std::nullopt;
  if (write) {
    auto done = set_vault_file(registry, file, content, vault_view, *epoch);
    return done ? call.responder.json("null") : call.responder.error(std::move(done.error()));
  }
  auto text = get_vault_file(registry, file, vault_view, *epoch);
  if (!text) return call.responder.error(std::move(text.error()));
  // The file's text goes out as one JSON string, not as parsed JSON, so the page must parse it
  // itself. A missing file answers null, while an empty file answers an empty string.
  call.responder.json(*text ? json::write_compact(json::Value(**text)) : "null");
}

}  // namespace tavlen::vaults
