#include "notes/note_commands.h"

#include <functional>

#include "core/args.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "index/batch.h"
#include "index/rename.h"
#include "json/writer.h"
#include "notes/note_file_writer.h"
#include "notes/note_operations.h"
#include "notes/trash.h"
#include "notes/tree_listing.h"
#include "vaults/channel_paths.h"
#include "vaults/vault_guard.h"
#include "vaults/vault_state.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

using IndexStep = std::function<std::expected<void, std::string>(base::Connection&)>;

std::string json_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// Reads `vault` and `expectedEpoch` (after the command's own arguments) and passes the guard.
std::expected<vaults::GuardedVault, std::string> guard(const core::Call& call, core::Managed& app,
                                                       bool read_vault = true) {
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return std::unexpected(std::move(epoch.error()));
  std::optional<std::string> vault;
  if (read_vault) {
    auto given = core::arg<std::optional<std::string>>(call, "vault");
    if (!given) return std::unexpected(std::move(given.error()));
    vault = std::move(*given);
  }
  std::optional<std::string_view> key;
  if (vault) key = *vault;
  return vaults::resolve_target_vault(vaults::vault_state(app).vault_registry, key, *epoch);
}

// Runs one index operation under the channel's own lock. The change on disk already stands, so a
// failure is only logged; the watcher brings the index in step again.
void keep_index_in_step(const vaults::VaultServices& services, std::string_view relative,
                        const IndexStep& step) {
  if (!services) return;
  std::lock_guard hold(services->lock);
  base::Connection* db = services->connection ? services->connection->database() : nullptr;
  if (db == nullptr) return;
  auto done = step(*db);
  if (!done)
    core::log_warn("desktop_lib::index", "[index] the index did not follow the change of " +
                                             core::isolate_text(relative) + ": " + done.error());
}

void index_note_at(const vaults::GuardedVault& vault, std::string_view relative) {
  auto path = vaults::resolve_in_channel(vault.root, relative);
  if (!path) {
    core::log_warn("desktop_lib::index", "[index] the index did not follow the change of " +
                                             core::isolate_text(relative) + ": " + path.error());
    return;
  }
  keep_index_in_step(vault.services, relative, [&](base::Connection& db) {
    return index::index_created_note(db, vault.root, *path);
  });
}

void forget_path(const vaults::GuardedVault& vault, std::string_view relative, const fs::path& path) {
  keep_index_in_step(vault.services, relative, [&](base::Connection& db) {
    return index::forget_indexed_path(db, vault.root, path);
  });
}

#define TAVLEN_ARG(type, name, key)                                  \
  auto name = core::arg<type>(call, key);                            \
  if (!name) return call.responder.error(std::move(name.error()))

#define TAVLEN_GUARD(name, ...)                                      \
  auto name = guard(call, app __VA_OPT__(, ) __VA_ARGS__);           \
  if (!name) return call.responder.error(std::move(name.error()))

}  // namespace

void read_note_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_GUARD(vault);
  vault->services.reset();
  auto text = read_note_text(vault->root, *path);
  if (!text) return call.responder.error(std::move(text.error()));
  call.responder.json(json_string(*text));
}

void write_note_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, content, "content");
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return call.responder.error(std::move(epoch.error()));
  TAVLEN_ARG(std::optional<std::string>, expected_hash, "expectedHash");
  TAVLEN_ARG(std::optional<bool>, durable, "durable");
  TAVLEN_GUARD(vault);
  std::optional<std::string_view> hash;
  if (*expected_hash) hash = **expected_hash;
  auto outcome = write_note_file(vault->root, *path, *content, hash, durable->value_or(true));
  if (!outcome) return call.responder.error(std::move(outcome.error()));
  if (*outcome == WriteOutcome::changed) return call.responder.json("\"changed\"");
  index_note_at(*vault, *path);
  call.responder.json("\"written\"");
}

void write_note_if_missing_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, content, "content");
  TAVLEN_GUARD(vault);
  auto wrote = write_note_if_absent(vault->root, *path, *content);
  if (!wrote) return call.responder.error(std::move(wrote.error()));
  if (*wrote) index_note_at(*vault, *path);
  call.responder.json(*wrote ? "true" : "false");
}

void note_exists_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_GUARD(vault);
  vault->services.reset();
  auto resolved = vaults::resolve_in_channel(vault->root, *path);
  if (!resolved) return call.responder.error(std::move(resolved.error()));
  call.responder.json(note_exists_at(*resolved) ? "true" : "false");
}

void note_held_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_GUARD(vault);
  vault->services.reset();
  auto reason = note_held_state(vault->root, *path);
  if (!reason) return call.responder.error(std::move(reason.error()));
  if (!*reason) return call.responder.json("{\"held\":false,\"reason\":null}");
  call.responder.json("{\"held\":true,\"reason\":" + json_string(**reason) + "}");
}

void read_external_file_command(core::Call call, core::Managed&) {
  TAVLEN_ARG(std::string, path, "path");
  auto bytes = read_external_file_bytes(*path);
  if (!bytes) return call.responder.error(std::move(bytes.error()));
  call.responder.bytes(std::move(*bytes));
}

void list_tree_command(core::Call call, core::Managed& app) {
  TAVLEN_GUARD(vault);
  vault->services.reset();
  call.responder.json(json::write_text(list_vault_tree(vault->root)));
}

void list_children_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_GUARD(vault);
  vault->services.reset();
  call.responder.json(json::write_text(list_folder_children(vault->root, *path)));
}

void create_note_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, parent, "parent");
  TAVLEN_ARG(std::string, name, "name");
  TAVLEN_GUARD(vault);
  auto created = create_note_file(vault->root, *parent, *name);
  if (!created) return call.responder.error(std::move(created.error()));
  index_note_at(*vault, *created);
  call.responder.json(json_string(*created));
}

void create_folder_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, parent, "parent");
  TAVLEN_ARG(std::string, name, "name");
  TAVLEN_GUARD(vault);
  vault->services.reset();
  auto created = create_child_folder(vault->root, *parent, *name);
  if (!created) return call.responder.error(std::move(created.error()));
  call.responder.json(json_string(*created));
}

void ensure_folder_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_GUARD(vault);
  vault->services.reset();
  auto created = ensure_folder_path(vault->root, *path);
  if (!created) return call.responder.error(std::move(created.error()));
  call.responder.json(*created ? "true" : "false");
}

void rename_path_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, from, "from");
  TAVLEN_ARG(std::string, to, "to");
  TAVLEN_GUARD(vault);
  auto source = vaults::resolve_in_channel(vault->root, *from);
  if (!source) return call.responder.error(std::move(source.error()));
  auto moved = rename_in_channel(vault->root, *from, *to);
  if (!moved) return call.responder.error(std::move(moved.error()));
  auto target = vaults::resolve_in_channel(vault->root, *moved);
  if (target) {
    keep_index_in_step(vault->services, *moved, [&](base::Connection& db) {
      return index::rename_indexed_path(db, vault->root, *source, *target);
    });
  } else {
    core::log_warn("desktop_lib::index", "[index] the index did not follow the change of " +
                                             core::isolate_text(*moved) + ": " + target.error());
  }
  call.responder.json(json_string(*moved));
}

namespace {

template <class Body>
void delete_command(core::Call call, core::Managed& app, Body body) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_GUARD(vault);
  auto resolved = vaults::resolve_in_channel(vault->root, *path);
  if (!resolved) return call.responder.error(std::move(resolved.error()));
  auto done = body(vault->root, *path);
  if (!done) return call.responder.error(std::move(done.error()));
  forget_path(*vault, *path, *resolved);
  call.responder.json("null");
}

}  // namespace

void delete_file_command(core::Call call, core::Managed& app) {
  delete_command(std::move(call), app, &delete_file_in_channel);
}

void delete_path_command(core::Call call, core::Managed& app) {
  delete_command(std::move(call), app, &delete_path_in_channel);
}

void delete_folder_if_empty_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_GUARD(vault);
  auto resolved = vaults::resolve_in_channel(vault->root, *path);
  if (!resolved) return call.responder.error(std::move(resolved.error()));
  auto removed = remove_folder_if_empty(vault->root, *path);
  if (!removed) return call.responder.error(std::move(removed.error()));
  if (*removed) forget_path(*vault, *path, *resolved);
  call.responder.json(*removed ? "true" : "false");
}

void trash_note_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, stamp, "stamp");
  TAVLEN_GUARD(vault);
  auto resolved = vaults::resolve_in_channel(vault->root, *path);
  if (!resolved) return call.responder.error(std::move(resolved.error()));
  auto moved = trash_path(vault->root, *path, *stamp);
  if (!moved) return call.responder.error(std::move(moved.error()));
  forget_path(*vault, *path, *resolved);
  call.responder.json(json_string(*moved));
}

void write_trash_copy_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, stamp, "stamp");
  TAVLEN_ARG(std::string, content, "content");
  TAVLEN_GUARD(vault);
  vault->services.reset();
  auto written = write_copy_to_trash(vault->root, *path, *stamp, *content);
  if (!written) return call.responder.error(std::move(written.error()));
  call.responder.json(json_string(*written));
}

void empty_trash_command(core::Call call, core::Managed& app) {
  TAVLEN_GUARD(vault, false);
  vault->services.reset();
  auto emptied = empty_vault_trash(vault->root);
  if (!emptied) return call.responder.error(std::move(emptied.error()));
  call.responder.json("{\"filesRemoved\":" + std::to_string(emptied->files_removed) +
                      ",\"bytesFreed\":" + std::to_string(emptied->bytes_freed) + "}");
}

}  // namespace tavlen::notes
