// The application's shared state, as every command is given it: `AppState` (the core's own fields,
// each behind its own lock), `ClipboardState` (the clipboard writer's handle), and one part per
// subsystem that keeps application-wide state of its own (the vault registry, for one), reached by
// its type through `Managed::part`. All are made once, before any command can run, and live until
// the process ends; commands get a reference through `Managed`.
//
// `AppState` holds no logic: the owning subsystem of each field works on it with the field's lock held.
// Lock order:
//   - `config_write_lock` before `config_cache`; nothing takes `config_write_lock` while holding the cache;
//   - `app_folders` only long enough to copy or replace the list.
// A part states its own locks in its header.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/guarded.h"
#include "core/settings.h"

namespace tavlen::core {

// One account's atlas. The atlas subsystem owns its contents (atlas/atlas_live.h derives from
// this); the core only holds and drops it.
class AtlasLiveContent {
 public:
  virtual ~AtlasLiveContent() = default;
};

struct AppState {
  // `config_cache` and `config_write_lock`, with the settings folder of the run.
  SettingsStore settings;
  // The atlas lock: account id (bytes as sent) to that account's atlas. Taken after the channel
  // estate's lock when a command needs both, never before it.
  Guarded<std::unordered_map<std::string, std::unique_ptr<AtlasLiveContent>>> atlas_by_account;
  // The program's own folders, which no channel may use; filled once by the setup hook.
  Guarded<std::vector<std::filesystem::path>> app_folders;
};

// One mutex over the optional clipboard handle; used on the main thread only (window door).
struct ClipboardHandle {};
struct ClipboardState {
  Guarded<std::optional<ClipboardHandle>> handle;
};

namespace detail {
std::size_t next_part_index();
// One index per part type, handed out on first use.
template <class Part>
std::size_t part_index() {
  static const std::size_t index = next_part_index();
  return index;
}
}  // namespace detail

// The managed values a command may be given besides its arguments.
struct Managed {
  Managed() = default;
  Managed(const Managed&) = delete;
  Managed& operator=(const Managed&) = delete;

  AppState state;
  ClipboardState clipboard;

  // The part of type `Part`, default-made on its first use (safe from any thread). Parts are
  // dropped before `state`, the last made first.
  template <class Part>
  Part& part() {
    const std::size_t index = checked(detail::part_index<Part>());
    Slot& slot = slots_[index];
    std::call_once(slot.made, [&] {
      slot.value = std::make_shared<Part>();
      std::lock_guard lock(order_mutex_);
      order_.push_back(index);
    });
    return *static_cast<Part*>(slot.value.get());
  }

  ~Managed();

 private:
  struct Slot {
    std::once_flag made;
    std::shared_ptr<void> value;
  };
  static constexpr std::size_t kParts = 16;
  static std::size_t checked(std::size_t index);  // ends the process beyond kParts

  std::array<Slot, kParts> slots_;
  std::mutex order_mutex_;
  std::vector<std::size_t> order_;  // slot indexes in the order the parts were made
};

}  // namespace tavlen::core
