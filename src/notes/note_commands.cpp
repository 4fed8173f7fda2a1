/*
 * Answers the page's calls about notes, folders and the trash. A command reads its arguments
 * first, so a bad one is answered before any channel is touched; usually it then hands a body to
 * the vault helpers, which give it the guarded channel's root, and the body turns the note layer's
 * result into JSON text or an error. Bodies whose change the index must follow take the whole
 * guarded vault and run their index step once the disk work has succeeded. Reading an external
 * file and copying into the settings folder's trash work outside a channel and skip the guard.
 */
#include "notes/note_commands.h"

#include <functional>
#include <optional>
#include <type_traits>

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
#include "platform/paths.h"
#include "vaults/channel_call.h"
#include "vaults/channel_paths.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

using IndexStep = std::function<std::expected<void, std::string>(base::Connection&)>;

// Gives `text` as a complete JSON string, quotes included, so the hand-built answers below can
// place it straight after a key or return it alone.
std::string json_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// Runs one index operation under the channel's own lock; a channel without an index database
// skips it. The change on disk already stands, so a failure is only logged; the watcher brings the
// index in step again.
void keep_index_in_step(const vaults::VaultServices& services, std::string_view relative,
                        const IndexStep& step) {
  // `held` lives until the function returns, so the lock covers the step and nothing before it;
  // callers finish their disk work and path checks first.
  auto held = vaults::lock_channel_database<base::Connection>(services);
  if (!held) return;
  auto done = step(held->db());
  if (!done)
    core::log_warn("desktop_lib::index", "[index] the index did not follow the change of " +
                                             core::isolate_text(relative) + ": " + done.error());
}

// Resolves the name again after the write, because the index takes a full path. A refusal here is
// logged and not returned: the note is already on disk, and an error would tell the page that the
// save had failed.
void index_note_at(const vaults::GuardedVault& vault, std::string_view relative) {
  auto path = vaults::resolve_in_channel(vault.root, relative);
  if (!path) {
    core::log_warn("desktop_lib::index", "[index] the index did not follow the change of " +
                                             core::isolate_text(relative) + ": " + path.error());
    return;
  }
  // The step is run before keep_index_in_step returns, so capturing `vault` and `path` by
  // reference is enough.
  keep_index_in_step(vault.services, relative, [&](base::Connection& db) {
    return index::index_created_note(db, vault.root, *path);
  });
}

// Takes the full path from the caller, who resolved it before the removal, while the entry was
// still there to be checked.
void forget_path(const vaults::GuardedVault& vault, std::string_view relative, const fs::path& path) {
  keep_index_in_step(vault.services, relative, [&](base::Connection& db) {
    return index::forget_indexed_path(db, vault.root, path);
  });
}

// Declares `name` as an expected value and leaves the enclosing command with an error answer when
// the argument is bad. It needs a local `call` that has not been moved yet, and it expands to two
// statements, so it cannot be the body of an unbraced `if`. With an optional type, `*name` is
// itself an optional that may be empty.
#define TAVLEN_ARG(type, name, key)                                  \
  auto name = core::arg<type>(call, key);                            \
  if (!name) return call.responder.error(std::move(name.error()))

using vaults::JsonAnswer;
using vaults::PinArgs;
using Root = const fs::path&;

}  // namespace

// Answered once the note is whole: a note another program is still writing is waited for on the
// runtime's timer, holding no worker meanwhile.
void read_note_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  // Uses the guard directly, not answer_guarded, because the answer is given from a callback that
  // may run after this function has returned.
  auto guarded = vaults::guard_call(call, app, PinArgs::epoch_and_vault);
  if (!guarded) return;
  guarded->services.reset();  // no channel connection is kept open while the read waits
  // The callback owns `call` and refers to no local variable. It may run before this line is done
  // (the path is refused, or nobody is writing the note) or later from the timer, when `path` and
  // `guarded` no longer exist.
  read_note_text_when_written(guarded->root, *path, [call = std::move(call)](auto text) mutable {
    if (!text) return call.responder.error(std::move(text.error()));
    call.responder.json(json_string(*text));
  });
}

// Saves a note and answers "written", "changed" or "gone". The last two are successes of the call,
// not errors, so the page can tell a conflict from a failed write.
void write_note_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, content, "content");
  auto epoch = core::arg<std::optional<std::uint64_t>>(call, "expectedEpoch");
  if (!epoch) return call.responder.error(std::move(epoch.error()));
  TAVLEN_ARG(std::optional<std::string>, expected_hash, "expectedHash");
  TAVLEN_ARG(std::optional<bool>, durable, "durable");
  TAVLEN_ARG(std::optional<bool>, must_exist, "mustExist");
  // The body owns its strings by move, so it does not depend on this function's locals. An omitted
  // `mustExist` becomes false here, which lets the save create the note; an omitted `durable`
  // stays empty and becomes true at the write.
  vaults::answer_guarded(std::move(call), app, PinArgs::epoch_and_vault,
                         [path = std::move(*path), content = std::move(*content),
                          expected_hash = std::move(*expected_hash), durable = *durable,
                          must_exist = must_exist->value_or(false)](const vaults::GuardedVault& vault) -> JsonAnswer {
    // The view borrows from the captured string, which lasts as long as the body. No hash at all
    // means a save without a conflict check, which is different from an empty hash.
    std::optional<std::string_view> hash;
    if (expected_hash) hash = *expected_hash;
    auto outcome = write_note_file(vault.root, path, content, hash, durable.value_or(true), must_exist);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // Neither of these two outcomes replaced the file, so both return before the index step.
    if (*outcome == WriteOutcome::changed) return "\"changed\"";
    if (*outcome == WriteOutcome::gone) return "\"gone\"";
    index_note_at(vault, path);
    return "\"written\"";
  });
}

void write_note_if_missing_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, content, "content");
  vaults::answer_guarded(std::move(call), app, PinArgs::epoch_and_vault,
                         [path = std::move(*path), content = std::move(*content)](
                             const vaults::GuardedVault& vault) -> JsonAnswer {
    auto wrote = write_note_if_absent(vault.root, path, content);
    if (!wrote) return std::unexpected(std::move(wrote.error()));
    // False means that something was already at the path and was left as it was, so the index has
    // nothing new to read.
    if (*wrote) index_note_at(vault, path);
    return *wrote ? "true" : "false";
  });
}

void note_exists_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  vaults::answer_on_root(call, app, PinArgs::epoch_and_vault, [&](Root root) -> JsonAnswer {
    // A refused path is an error; a path whose folder is missing is a plain false, as is one that
    // leads to a folder.
    auto exists = note_exists_in_channel(root, *path);
    if (!exists) return std::unexpected(std::move(exists.error()));
    return *exists ? "true" : "false";
  });
}

void note_hashes_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::vector<std::string>, paths, "paths");
  vaults::answer_on_root(call, app, PinArgs::epoch_and_vault, [&](Root root) -> JsonAnswer {
    std::string out = "[";
    for (std::size_t i = 0; i < paths->size(); ++i) {
      if (i > 0) out += ',';
      // A refused path gives null just as a missing file does, so one bad path does not fail the
      // call and the positions still match. Two paths, the second one gone, give a hash, a comma
      // and null.
      auto hash = note_file_hash(root, (*paths)[i]);
      if (hash) json::append_string(out, *hash);
      else out += "null";
    }
    out += ']';
    return out;
  });
}

void note_held_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  vaults::answer_on_root(call, app, PinArgs::epoch_and_vault, [&](Root root) -> JsonAnswer {
    auto reason = note_held_state(root, *path);
    // Two layers: the outer one fails when the state could not be determined, the inner one is
    // empty when the note is not held. Hence the double dereference for the reason itself.
    if (!reason) return std::unexpected(std::move(reason.error()));
    if (!*reason) return "{\"held\":false,\"reason\":null}";
    return "{\"held\":true,\"reason\":" + json_string(**reason) + "}";
  });
}

void read_external_file_command(core::Call call, core::Managed&) {
  TAVLEN_ARG(std::string, path, "path");
  // The path belongs to no channel, so there is no root to resolve it from; a relative one would
  // depend on the process's working directory.
  if (auto absolute = platform::require_absolute(*path); !absolute) return call.responder.error(std::move(absolute.error()));
  auto bytes = read_external_file_bytes(*path);
  if (!bytes) return call.responder.error(std::move(bytes.error()));
  // Sent as raw bytes, not as a JSON string, so the file may hold something other than text.
  call.responder.bytes(std::move(*bytes));
}

void list_tree_command(core::Call call, core::Managed& app) {
  vaults::answer_on_root(call, app, PinArgs::epoch_and_vault, [](Root root) -> JsonAnswer {
    return json::write_text(list_vault_tree(root));
  });
}

void list_children_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  // The list the page is sending with set_file_types at the same time: this listing goes by it,
  // as it would once the list is registered. One the registry would refuse changes nothing.
  auto types_value = core::value_arg(call, "fileTypes");
  if (!types_value) return call.responder.error(std::move(types_value.error()));
  std::optional<FileTypeList> types;
  // With no list given, `types` stays empty and the listing receives a null pointer. The parser
  // takes text, so the value is written back to compact JSON first; a list it refuses also leaves
  // `types` empty and the call goes on.
  if (*types_value != nullptr) {
    if (auto parsed = parse_file_type_list(json::write_compact(**types_value))) types = std::move(*parsed);
  }
  vaults::answer_on_root(call, app, PinArgs::epoch_and_vault, [&](Root root) -> JsonAnswer {
    // The pointer refers to the local `types`, which the body has captured by reference; it is
    // needed just for the length of the listing.
    return json::write_text(list_folder_children(root, *path, types ? &*types : nullptr));
  });
}

void create_note_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, parent, "parent");
  TAVLEN_ARG(std::string, name, "name");
  vaults::answer_guarded(std::move(call), app, PinArgs::epoch_and_vault,
                         [parent = std::move(*parent), name = std::move(*name)](
                             const vaults::GuardedVault& vault) -> JsonAnswer {
    auto created = create_note_file(vault.root, parent, name);
    if (!created) return std::unexpected(std::move(created.error()));
    // Indexes and answers the path the note layer returned, not one joined from `parent` and
    // `name`, so page and index agree on where the note is.
    index_note_at(vault, *created);
    return json_string(*created);
  });
}

void create_folder_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, parent, "parent");
  TAVLEN_ARG(std::string, name, "name");
  vaults::answer_on_root(call, app, PinArgs::epoch_and_vault, [&](Root root) -> JsonAnswer {
    auto created = create_child_folder(root, *parent, *name);
    if (!created) return std::unexpected(std::move(created.error()));
    return json_string(*created);
  });
}

void ensure_folder_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  vaults::answer_on_root(call, app, PinArgs::epoch_and_vault, [&](Root root) -> JsonAnswer {
    auto created = ensure_folder_path(root, *path);
    if (!created) return std::unexpected(std::move(created.error()));
    return *created ? "true" : "false";
  });
}

void rename_path_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, from, "from");
  TAVLEN_ARG(std::string, to, "to");
  vaults::answer_guarded(std::move(call), app, PinArgs::epoch_and_vault,
                         [from = std::move(*from), to = std::move(*to)](
                             const vaults::GuardedVault& vault) -> JsonAnswer {
    // Resolved before the move, while the entry is still at `from`: the index step needs the old
    // full path to find what it has to rename.
    auto source = vaults::resolve_in_channel(vault.root, from);
    if (!source) return std::unexpected(std::move(source.error()));
    auto moved = rename_in_channel(vault.root, from, to);
    if (!moved) return std::unexpected(std::move(moved.error()));
    // Built from the path the rename reports, not from `to`. If it cannot be resolved, the rename
    // still stands, so this is logged and the page gets its success.
    auto target = vaults::resolve_in_channel(vault.root, *moved);
    if (target) {
      keep_index_in_step(vault.services, *moved, [&](base::Connection& db) {
        return index::rename_indexed_path(db, vault.root, *source, *target);
      });
    } else {
      core::log_warn("desktop_lib::index", "[index] the index did not follow the change of " +
                                               core::isolate_text(*moved) + ": " + target.error());
    }
    return json_string(*moved);
  });
}

namespace {

// A delete of `path`: `body` answers nothing, or whether it removed anything; the index forgets
// the path once something went.
// `resolve` checks the path before the body runs and gives the path the index forgets.
using Resolve = std::expected<fs::path, std::string> (*)(const fs::path&, std::string_view);

// `Body` is a function taking the root and the path. Whether it returns an expected void or an
// expected flag picks the branch below at compile time, so one template serves both kinds of
// delete.
template <class Body>
void delete_command(core::Call call, core::Managed& app, Body body, Resolve resolve = &vaults::resolve_in_channel) {
  TAVLEN_ARG(std::string, path, "path");
  vaults::answer_guarded(std::move(call), app, PinArgs::epoch_and_vault,
                         [path = std::move(*path), body, resolve](const vaults::GuardedVault& vault) -> JsonAnswer {
    // Must come before the body: once the entry is gone, the check would have nothing on disk to
    // look at, and forget_path needs this result.
    auto resolved = resolve(vault.root, path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto done = body(vault.root, path);
    if (!done) return std::unexpected(std::move(done.error()));
    if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
      forget_path(vault, path, *resolved);
      return "null";
    } else {
      // A false result means nothing was removed, so the index keeps what it knows of the path.
      if (*done) forget_path(vault, path, *resolved);
      return *done ? "true" : "false";
    }
  });
}

}  // namespace

void delete_file_command(core::Call call, core::Managed& app) {
  delete_command(std::move(call), app, &delete_file_in_channel);
}

// A link at the path itself is removed as an entry, so its check needs no disk; a link on the way
// is still refused, by the body.
void delete_path_command(core::Call call, core::Managed& app) {
  delete_command(std::move(call), app, &delete_path_in_channel, &vaults::check_channel_path);
}

void delete_folder_if_empty_command(core::Call call, core::Managed& app) {
  delete_command(std::move(call), app, &remove_folder_if_empty);
}

// Same order as delete_command (resolve, move, forget), written out because it also takes a stamp
// and answers the place in the trash, which the page could not work out from the path alone.
void trash_note_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, stamp, "stamp");
  vaults::answer_guarded(std::move(call), app, PinArgs::epoch_and_vault,
                         [path = std::move(*path), stamp = std::move(*stamp)](
                             const vaults::GuardedVault& vault) -> JsonAnswer {
    auto resolved = vaults::resolve_in_channel(vault.root, path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto moved = trash_path(vault.root, path, stamp);
    if (!moved) return std::unexpected(std::move(moved.error()));
    forget_path(vault, path, *resolved);
    return json_string(*moved);
  });
}

void write_trash_copy_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, stamp, "stamp");
  TAVLEN_ARG(std::string, content, "content");
  TAVLEN_ARG(std::optional<std::string>, rewrite, "rewrite");
  vaults::answer_on_root(call, app, PinArgs::epoch_and_vault, [&](Root root) -> JsonAnswer {
    // The text comes from the page as an argument, and no index step follows. `*rewrite` is still
    // an optional, so an omitted argument is passed on as empty.
    auto written = write_copy_to_trash(root, *path, *stamp, *content, *rewrite);
    if (!written) return std::unexpected(std::move(written.error()));
    return json_string(*written);
  });
}

void write_app_trash_copy_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, path, "path");
  TAVLEN_ARG(std::string, stamp, "stamp");
  TAVLEN_ARG(std::string, content, "content");
  // Built first so that both later failures, no settings folder and a failed write, name the note
  // whose copy was not kept.
  const std::string failed = "Couldn't keep a copy of " + *path + ": ";
  auto settings_file = app.state.settings.folder.locate();
  if (!settings_file) return call.responder.error(failed + settings_file.error());
  // The trash sits beside the settings file, so its parent folder takes the part a channel's root
  // has elsewhere.
  const fs::path folder = settings_file->parent_path();
  auto written = write_labelled_copy_to_trash(folder, *path, *stamp, *content);
  if (!written) return call.responder.error(failed + written.error());
  // The writer's answer is joined to the folder, since the page has no channel root here to place
  // it by.
  call.responder.json(json_string((folder / *written).string()));
}

// Empties the foreground channel's trash: a `vault` argument is not read.
void empty_trash_command(core::Call call, core::Managed& app) {
  vaults::answer_on_root(call, app, PinArgs::epoch_only, [](Root root) -> JsonAnswer {
    auto emptied = empty_vault_trash(root);
    if (!emptied) return std::unexpected(std::move(emptied.error()));
    // Both values are numbers and need no escaping: 3 files of 2048 bytes together give
    // {"filesRemoved":3,"bytesFreed":2048}.
    return "{\"filesRemoved\":" + std::to_string(emptied->files_removed) +
           ",\"bytesFreed\":" + std::to_string(emptied->bytes_freed) + "}";
  });
}

}  // namespace tavlen::notes
