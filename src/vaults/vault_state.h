// The vaults subsystem's part of the application state: the registry of open channels, the
// session gate's last note and order number, and the event sink every channel's services report
// through. One per `core::Managed`, reached with `vault_state(app)`.
//
// Locks: each field behind its own `Guarded` lock; `session_note_seq` before `last_session_note`,
// both released before `vault_registry` is taken (registry.h says how the registry lock is held).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/guarded.h"
#include "core/state.h"
#include "vaults/registry.h"
#include "vaults/session_note.h"
#include "vaults/vault_event_sink.h"

namespace tavlen::vaults {

struct VaultState {
  core::Guarded<VaultRegistry> vault_registry;
  core::Guarded<std::optional<SessionNote>> last_session_note;  // the session gate's
  core::Guarded<std::uint64_t> session_note_seq;
  // The one event sink of every open channel's services; placed by the door before the first command.
  std::shared_ptr<VaultEventSink> vault_events;
};

inline VaultState& vault_state(core::Managed& app) { return app.part<VaultState>(); }

}  // namespace tavlen::vaults
