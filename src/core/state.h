// The application's shared state: `AppState` (nine fields, each behind its own lock) and
// `ClipboardState` (the clipboard writer's handle). Both are made once at start-up, before any
// command can run, and live until the process ends; commands get a reference through `Managed`.
//
// `AppState` holds no logic: the owning subsystem of each field works on it with the field's lock held.
// Lock order:
//   - `config_write_lock` before `config_cache`; nothing takes `config_write_lock` while holding the cache;
//   - `session_note_seq` before `last_session_note`, both released before `vault_registry` is taken;
//   - `app_folders` only long enough to copy or replace the list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "vaults/registry.h"
#include "vaults/session_note.h"

namespace tavlen::vaults {
class VaultEventSink;
}  // namespace tavlen::vaults

namespace tavlen::core {

// A value that can only be reached with its own mutex held:
//   auto folders = state.app_folders.lock();  folders->push_back(...);
template <class T>
class Guarded {
 public:
  class Access {
   public:
    Access(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Access lock() { return Access(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

// Contents owned by other subsystems. Each owner replaces its stand-in below with its own type
// when it lands; until then a field holds an empty value and nothing reads it.
struct SignInReceiver {};         // the pending loopback sign-in's receiving end (accounts)
struct ChannelEstateContent {};   // every account's channel listings (workspaces)
struct AtlasLiveContent {};       // one account's atlas (atlas)

struct AppState {
  Guarded<vaults::VaultRegistry> vault_registry;
  Guarded<std::optional<SignInReceiver>> sign_in_slot;
  // `config_cache` and `config_write_lock`, with the settings folder of the run.
  SettingsStore settings;
  Guarded<ChannelEstateContent> channel_estate;
  Guarded<std::map<std::string, AtlasLiveContent>> atlas_by_account;
  Guarded<std::optional<vaults::SessionNote>> last_session_note;  // the session gate's
  Guarded<std::uint64_t> session_note_seq;
  // The program's own folders, which no channel may use; filled once by the setup hook.
  Guarded<std::vector<std::filesystem::path>> app_folders;
};

// One mutex over the optional clipboard handle; used on the main thread only (window door).
struct ClipboardHandle {};
struct ClipboardState {
  Guarded<std::optional<ClipboardHandle>> handle;
};

// The managed values a command may be given besides its arguments.
struct Managed {
  AppState state;
  ClipboardState clipboard;
  // The one event sink of every open channel's services; placed by the door before the first command.
  std::shared_ptr<vaults::VaultEventSink> vault_events;
};

}  // namespace tavlen::core
