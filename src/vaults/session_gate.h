// The session gate: whether a channel folder may be open in the foreground, given the page's last
// session note. Opening in the foreground asks it first; every applied `note_session` asks again
// about the foreground channel (unless the page shows it) and closes it when the note no longer
// allows it. Background channels are never gated.
//
// Locks: `apply_session_note` takes `session_note_seq`, then `last_session_note` inside it (both
// released before anything else), then the registry lock twice, alone. The stamp and canonical
// path reads happen with no lock held. The other functions take no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/call.h"
#include "vaults/session_note.h"
#include "vaults/vault_state.h"

namespace tavlen::vaults {

// What the gate needs of a folder's identity record. Absent fields are missing, null or not text.
struct SessionGateKey {
  std::optional<std::string> organization_id;
  std::optional<std::string> server_vault_id;
  std::optional<std::string> account_user_id;
  std::optional<std::string> server;
  friend bool operator==(const SessionGateKey&, const SessionGateKey&) = default;
};

// The `organizationId` a record that is not a JSON object at all is gated with: it is gated as an
// account folder that names nothing else.
inline constexpr std::string_view kUnreadableRecordOrganization = "(unreadable record)";

// The folder's key from its stamp; none without a record. A record the strict stamp reader refuses
// gives the four fields read leniently (string values only, a repeated key's later value); one that
// is not a JSON object, or cannot be read, gives {organizationId: kUnreadableRecordOrganization}.
std::optional<SessionGateKey> session_gate_key(const std::filesystem::path& folder);

// How the note's `folders` lists a folder: the exact text first, else the first entry (map order)
// whose canonical path equals the folder's. An empty or null account is "without account".
struct SessionFolderRule {
  enum class Kind { not_listed, without_account, with_account } kind = Kind::not_listed;
  std::string account_user_id;  // with_account only
  friend bool operator==(const SessionFolderRule&, const SessionFolderRule&) = default;
};
SessionFolderRule session_folder_rule(const SessionNote& note, std::string_view folder);

// The decision table: signed in opens everything; otherwise an account folder opens only for an
// account on the note's server that the page reports unreachable, and a local folder opens unless
// the note lists it. Without any note, folders with an organisation or a server channel are refused.
bool session_gate_allows(const std::optional<SessionNote>& note, std::string_view folder,
                         const std::optional<SessionGateKey>& key);

// The stored note, copied under its lock (none before the first note).
std::optional<SessionNote> stored_session_note(VaultState& state);

// Stores the note unless `seq` is lower than the highest applied, then closes the foreground
// channel (one epoch step, the entry closed on a thread of its own) when the note no longer allows
// it and `on_screen` does not name its folder.
void apply_session_note(VaultState& state, SessionNote note,
                        const std::optional<std::string>& on_screen,
                        std::optional<std::uint64_t> seq);

// `note_session` {note, onScreen?, seq?} -> null.
void note_session_command(core::Call call, core::Managed& app);

}  // namespace tavlen::vaults
