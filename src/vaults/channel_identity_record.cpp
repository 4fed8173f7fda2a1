/*
 * Reads the record that ties a folder to a channel, checks its owner and rewrites it whole. A
 * command handler checks its arguments and calls the detach or forget body, which looks at the
 * folder without the record lock, closes its registered channels, then hands a change to
 * rewrite_own_record. That takes the lock and checks link and owner again before writing. A read
 * has three outcomes: an error text, nothing, or the record.
 */
#include "vaults/channel_identity_record.h"

#include <functional>
#include <map>
#include <memory>

#include "base/atomic_writer.h"
#include "base/whole_file.h"
#include "core/args.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/paths.h"

namespace tavlen::vaults {

namespace {

// Removed by both detaching and forgetting. With `serverVaultId` gone, the record no longer passes
// belongs_to for any id.
constexpr std::string_view kServerKeys[] = {"organizationId", "serverVaultId", "pushed",
                                            "accountUserId", "server"};
// Removed on top of those when forgetting. Keys in neither list, such as `rejoin` and `lastLive`,
// survive both.
constexpr std::string_view kForgottenKeys[] = {"docs", "folders", "baseline", "authored",
                                               "detachedFrom"};

std::string unreadable_config(const std::filesystem::path& config, std::string_view fault) {
  return "Couldn't read the channel config " + platform::path_text_lossy(config) + ": " +
         std::string(fault);
}

// The id must be a string: a record holding the number 7 does not belong to "7", and an array
// belongs to no channel.
bool belongs_to(const json::Value& record, std::string_view vault_id) {
  auto id = record.is_object() ? string_member_of(record, "serverVaultId") : std::nullopt;
  return id && *id == vault_id;
}

// Reads the record, refusing a linked `.context`, then applies `change` and writes it back, all
// under the folder's record lock. `change` answers false to leave the file alone.
std::expected<bool, std::string> rewrite_own_record(
    const std::filesystem::path& folder, std::string_view vault_id,
    const std::function<void(json::Value&)>& change) {
  // Held until the function returns: a change another writer made between the read and the write
  // would be lost, since the record is written whole.
  auto lock = lock_channel_record(folder);
  // Asked again here because `.context` may have been replaced by a link since the caller looked.
  if (context_is_link(folder)) return std::unexpected(std::string(kLinkedContextRefused));
  auto record = read_channel_config(folder, vault_id);
  if (!record) return std::unexpected(std::move(record.error()));
  // The record changed hands between the first check and the lock: leave it alone.
  if (!*record) return false;
  change(**record);
  if (auto written = write_channel_config(folder, **record); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return true;
}

}  // namespace

std::optional<std::string_view> string_member_of(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  return v ? v->as_string() : std::nullopt;
}

std::expected<std::optional<std::string>, std::string> read_file_if_present(
    const std::filesystem::path& path) {
  auto bytes = base::read_whole_file(path);
  if (bytes) return std::move(*bytes);
  // Absence is a success holding nothing, so callers can tell it from a failed read. An empty file
  // is present and comes back as empty text.
  if (bytes.error().kind == base::FileReadFailure::Kind::missing) return std::nullopt;
  return std::unexpected(std::move(bytes.error().text));
}

std::filesystem::path channel_config_path(const std::filesystem::path& folder) {
  return folder / ".context" / "config.json";
}

bool context_is_link(const std::filesystem::path& folder) {
  return platform::is_link(folder / ".context");
}

std::expected<std::optional<json::Value>, std::string> read_channel_record(
    const std::filesystem::path& folder) {
  const auto config = channel_config_path(folder);
  auto bytes = read_file_if_present(config);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::nullopt;
  auto value = json::parse(**bytes);
  if (!value) return std::unexpected(unreadable_config(config, value.error()));
  return std::move(*value);
}

std::expected<std::optional<json::Value>, std::string> read_channel_config(
    const std::filesystem::path& folder, std::string_view vault_id) {
  auto record = read_channel_record(folder);
  if (!record) return std::unexpected(std::move(record.error()));
  // Another owner looks the same as no record: none, not an error, which the detach and forget
  // bodies turn into false.
  if (!*record || !belongs_to(**record, vault_id)) return std::nullopt;
  return std::move(*record);
}

// Takes no lock itself; a caller that read the record to change it must already hold the folder's
// lock, as rewrite_own_record does.
std::expected<void, std::string> write_channel_config(const std::filesystem::path& folder,
                                                      const json::Value& record) {
  // A text the reader would refuse would leave the channel with a record it cannot read.
  if (auto fault = json::unreadable_part(record)) return std::unexpected("Couldn't write the channel config: " + *fault);
  return base::write_file_atomically(channel_config_path(folder), json::write_canonical(record));
}

// A path that cannot be made canonical matches nothing, not even itself, so false does not prove
// two different folders.
bool same_canonical_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto ca = platform::canonical_path(a);
  auto cb = platform::canonical_path(b);
  return ca && cb && std::equal(ca->begin(), ca->end(), cb->begin(), cb->end());
}

std::expected<bool, std::string> detach_vault_folder(LockedVaultRegistry& registry,
                                                     const std::filesystem::path& folder,
                                                     std::string_view vault_id,
                                                     const json::Value& detached_from) {
  // Checked before anything is closed, so a bad argument changes nothing.
  if (!detached_from.is_object()) return std::unexpected(std::string(kDetachRecordNotObject));
  if (context_is_link(folder)) return std::unexpected(std::string(kLinkedContextRefused));
  auto record = read_channel_config(folder, vault_id);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return false;
  // Comes after the owner check, so another channel's folder is left registered, and before the
  // record lock is taken. The closing is not undone when the rewrite fails.
  unregister_vault_folder(registry, folder);
  // From {"docs":1,"serverVaultId":"v1"} the result holds `docs` and `detachedFrom`. The latter
  // keeps is_synced_channel_context answering yes, while a second detach for v1 finds no owner and
  // answers false.
  return rewrite_own_record(folder, vault_id, [&](json::Value& r) {
    for (auto key : kServerKeys) r.erase(key);
    r.set("detachedFrom", detached_from);
  });
}

std::expected<bool, std::string> forget_vault_identity(LockedVaultRegistry& registry,
                                                       const std::filesystem::path& folder,
                                                       std::string_view vault_id) {
  if (context_is_link(folder)) return std::unexpected(std::string(kLinkedContextRefused));
  auto record = read_channel_config(folder, vault_id);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return false;
  unregister_vault_folder(registry, folder);
  // A record with only the listed keys ends as {}, which is_app_context still accepts. With
  // `serverVaultId` and `detachedFrom` both gone, is_synced_channel_context no longer answers yes
  // for it.
  return rewrite_own_record(folder, vault_id, [](json::Value& r) {
    for (auto key : kServerKeys) r.erase(key);
    for (auto key : kForgottenKeys) r.erase(key);
  });
}

void detach_vault_folder_command(core::Call call, LockedVaultRegistry& registry) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return call.responder.error(std::move(vault_id.error()));
  // Any JSON value is let through here; detach_vault_folder refuses all but an object.
  auto from = core::arg<json::Value>(call, "detachedFrom");
  if (!from) return call.responder.error(std::move(from.error()));
  auto done = detach_vault_folder(registry, *path, *vault_id, *from);
  if (!done) return call.responder.error(std::move(done.error()));
  call.responder.json(*done ? "true" : "false");
}

// Each failed argument answers once and ends the call before the registry is touched. A false
// result goes out as an answer, not an error.
void forget_vault_identity_command(core::Call call, LockedVaultRegistry& registry) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto vault_id = core::arg<std::string>(call, "vaultId");
  if (!vault_id) return call.responder.error(std::move(vault_id.error()));
  auto done = forget_vault_identity(registry, *path, *vault_id);
  if (!done) return call.responder.error(std::move(done.error()));
  call.responder.json(*done ? "true" : "false");
}

}  // namespace tavlen::vaults
