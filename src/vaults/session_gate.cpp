/*
 * Decides whether a channel may be open in the foreground, and closes the foreground channel when
 * a new session note no longer allows it. The folder's identity record becomes a key, the note's
 * folder list becomes a rule, and the gate weighs both against the accounts the note holds.
 * Applying a note stores it, copies the foreground root under the registry lock, judges it with
 * the lock released because that reads the disk, and takes the lock again to remove the entry.
 */
#include "vaults/session_gate.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "core/state.h"
#include "platform/paths.h"
#include "vaults/channel_identity_record.h"
#include "vaults/channel_paths.h"
#include "vaults/registry.h"
#include "vaults/vault_stamp.h"
#include "vaults/vault_state.h"
#include "vaults/vault_threads.h"

namespace tavlen::vaults {
namespace fs = std::filesystem;
namespace {

// Empty text counts as absent throughout the gate.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

std::optional<std::string> string_member(const json::Value& record, std::string_view key) {
  const json::Value* value = record.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(*value->as_string());
}

// The record read leniently, for a record the stamp reader refused.
SessionGateKey lenient_gate_key(const fs::path& folder) {
  auto record = read_channel_record(folder);
  if (!record || !*record || !(*record)->is_object()) {
    return SessionGateKey{std::string(kUnreadableRecordOrganization), {}, {}, {}};
  }
  const json::Value& object = **record;
  return SessionGateKey{string_member(object, "organizationId"), string_member(object, "serverVaultId"),
                        string_member(object, "accountUserId"), string_member(object, "server")};
}

// Equal as written, or else equal once both are made canonical.
bool names_same_folder(const fs::path& a, const fs::path& b) {
  // Paths that match as written need no disk access, and match even if the folder is gone.
  if (same_components(a, b)) return true;
  auto ca = platform::canonical_path(a);
  auto cb = platform::canonical_path(b);
  return ca && cb && same_components(*ca, *cb);
}

// Both made canonical when both can be, else as written (the rule of unregister_vault_folder).
bool same_registered_root(const fs::path& a, const fs::path& b) {
  auto ca = platform::canonical_path(a);
  auto cb = platform::canonical_path(b);
  if (ca && cb) return same_components(*ca, *cb);
  return same_components(a, b);
}

SessionFolderRule rule_of(const std::optional<std::string>& account) {
  if (!present(account)) return {SessionFolderRule::Kind::without_account, {}};
  return {SessionFolderRule::Kind::with_account, *account};
}

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<SessionGateKey> session_gate_key(const fs::path& folder) {
  auto stamp = read_vault_stamp(fs::path(platform::path_text_lossy(folder)));
  // A refused record must not pass for a missing one: a folder without a key is allowed whenever
  // the note does not list it, so the fields are read again leniently instead.
  if (!stamp) return lenient_gate_key(folder);
  if (!*stamp) return std::nullopt;
  const VaultStamp& found = **stamp;
  return SessionGateKey{found.organization_id, found.server_vault_id, found.account_user_id, found.server};
}

SessionFolderRule session_folder_rule(const SessionNote& note, std::string_view folder) {
  // The exact text is looked up first; the loop below canonicalises the listed folders one by one,
  // which touches the disk.
  if (auto exact = note.folders.find(std::string(folder)); exact != note.folders.end()) {
    return rule_of(exact->second);
  }
  auto canonical = platform::canonical_path(fs::path(std::string(folder)));
  // A folder that cannot be made canonical counts as not listed.
  if (!canonical) return {};
  for (const auto& [listed, account] : note.folders) {
    auto listed_canonical = platform::canonical_path(fs::path(listed));
    if (listed_canonical && same_components(*listed_canonical, *canonical)) return rule_of(account);
  }
  return {};
}

bool session_gate_allows(const std::optional<SessionNote>& note, std::string_view folder,
                         const std::optional<SessionGateKey>& key) {
  using Kind = SessionFolderRule::Kind;
  std::optional<SessionFolderRule> rule;
  if (note) rule = session_folder_rule(*note, folder);
  const bool listed = rule && rule->kind != Kind::not_listed;

  // First decision, by the key.
  if (!key) {
    // Without a record, only a folder that the note lists goes on to the account checks.
    if (!note || !listed) return true;
  } else if (present(key->organization_id)) {
    if (!note) return false;
  } else {
    // Local means neither an organisation nor a server channel. A local folder that the note lists
    // is not let through here and is judged like an account folder.
    const bool local = !present(key->server_vault_id);
    if (!note) return local;
    if (local && !listed) return true;
  }

  // Every branch above returns when there is no note, so from here on `note` and `rule` both hold
  // a value.
  if (note->signed_in) return true;
  std::vector<const records::HeldAccount*> held_here;
  for (const auto& account : note->held) {
    // Only accounts on the note's own server count; with none of them held, the folder is refused.
    if (account.server == note->server) held_here.push_back(&account);
  }
  if (held_here.empty()) return false;
  auto unreachable_account = [&](const std::string& user_id) {
    return std::any_of(held_here.begin(), held_here.end(), [&](const records::HeldAccount* account) {
      return account->user_id == user_id && account->unreachable;
    });
  };
  // Used when nothing names the folder's account: a single held account can be taken as the one
  // meant. With two held accounts this is false even if both are unreachable.
  const bool one_unreachable = held_here.size() == 1 && held_here.front()->unreachable;

  // An account given by the note's list wins over the one in the record, and the record's server
  // is then not compared.
  if (rule->kind == Kind::with_account) return unreachable_account(rule->account_user_id);
  if (key) {
    // A record without a server passes this test; a trailing "/" makes no difference.
    if (present(key->server) &&
        without_trailing_slashes(*key->server) != without_trailing_slashes(note->server)) {
      return false;
    }
    if (present(key->account_user_id)) return unreachable_account(*key->account_user_id);
    return one_unreachable;
  }
  return one_unreachable;
}

std::optional<SessionNote> stored_session_note(VaultState& state) {
  return *state.last_session_note.lock();
}

void apply_session_note(VaultState& state, SessionNote note,
                        const std::optional<std::string>& on_screen, std::optional<std::uint64_t> seq) {
  {
    // This lock stays held until the note is stored, so an older note cannot slip in between the
    // comparison and the write. With 7 as the highest, 6 is dropped and 7 is applied again; a note
    // without a number is stored and leaves the 7.
    auto highest = state.session_note_seq.lock();
    if (seq && *seq < *highest) return;
    if (seq) *highest = *seq;
    *state.last_session_note.lock() = note;
  }

  fs::path root;
  {
    auto registry = state.vault_registry.lock();
    const VaultEntry* foreground = foreground_vault_entry(*registry);
    if (foreground == nullptr) return;
    // The root is copied because the entry pointer may dangle once the lock is released.
    root = foreground->root;
  }
  if (on_screen && names_same_folder(fs::path(*on_screen), root)) return;
  if (session_gate_allows(note, platform::path_text_lossy(root), session_gate_key(root))) return;

  std::optional<VaultEntry> removed;
  {
    auto guarded = state.vault_registry.lock();
    VaultRegistry& registry = *guarded;
    // The registry may have changed while it was unlocked, so the entry is looked up again by its
    // root; if it has gone, there is nothing left to close.
    auto it = std::find_if(registry.vaults.begin(), registry.vaults.end(),
                           [&](const auto& entry) { return same_registered_root(entry.second.root, root); });
    if (it == registry.vaults.end()) return;
    // Has to run before the erase, which destroys the key it compares with.
    if (registry.foreground == it->first) registry.foreground.reset();
    ++registry.epoch_counter;
    // Moved out so that the entry outlives the lock scope and is closed only after the lock is
    // released.
    removed = std::move(it->second);
    registry.vaults.erase(it);
  }
  start_vault_entry_release(std::move(*removed));
}

// Nothing is stored until all three arguments have parsed. The answer is null even when the note
// was dropped for its low number.
void note_session_command(core::Call call, core::Managed& app) {
  auto note = core::arg<SessionNote>(call, "note");
  if (!note) return call.responder.error(std::move(note.error()));
  auto on_screen = core::arg<std::optional<std::string>>(call, "onScreen");
  if (!on_screen) return call.responder.error(std::move(on_screen.error()));
  auto seq = core::arg<std::optional<std::uint64_t>>(call, "seq");
  if (!seq) return call.responder.error(std::move(seq.error()));
  apply_session_note(vault_state(app), std::move(*note), *on_screen, *seq);
  call.responder.json("null");
}

}  // namespace tavlen::vaults
