/*
 * Turns what the vault subsystem reports into JSON events for the page. `install_vault_events`
 * builds the sink and keeps it in the vault state, where the program's other parts can reach it.
 * Each report is then written into a payload and handed as text to `core::emit` under a fixed
 * event name.
 */
#include "shell/vault_events.h"

#include "core/events.h"
#include "json/value.h"
#include "json/writer.h"
#include "vaults/vault_event_sink.h"
#include "vaults/vault_state.h"

namespace tavlen::shell {
namespace {

class ShellVaultEventSink final : public vaults::VaultEventSink {
 public:
  using VaultEventSink::VaultEventSink;

  // The whole batch goes out as one event, in the order of `changes`; an empty batch is still
  // emitted, with an empty list.
  void emit_files_changed(const std::string& vault, const std::vector<vaults::FileChange>& changes) override {
    json::Value list = json::Value::array();
    for (const auto& change : changes) {
      json::Value item = json::Value::object();
      item.set("path", change.path);
      item.set("kind", change.kind);
      list.push_back(std::move(item));
    }
    json::Value payload = json::Value::object();  // `changes` first, then `vault`
    payload.set("changes", std::move(list));
    payload.set("vault", vault);
    core::emit("files-changed", json::write_compact(payload));
  }

  void emit_index_ready(const vaults::IndexReadyReport& report) override {
    json::Value payload = json::Value::object();
    payload.set("path", report.path);
    payload.set("epoch", report.epoch);
    payload.set("ok", report.ok);
    payload.set("ms", report.ms);
    payload.set("vault", report.vault);
    core::emit("index-ready", json::write_compact(payload));
  }

  void emit_index_set_aside(const vaults::IndexSetAsideReport& report) override {
    json::Value payload = json::Value::object();
    payload.set("vault", report.vault);
    payload.set("path", report.path);
    // This key and `historyLost` are spelled differently from the struct's fields. Renaming a
    // field must leave the strings alone, or listeners lose the value.
    payload.set("keptAs", report.kept_as);
    payload.set("historyLost", report.history_lost);
    core::emit("index-set-aside", json::write_compact(payload));
  }

  void emit_vault_folder_gone(const std::string& vault, const std::string& path) override {
    json::Value payload = json::Value::object();
    payload.set("vault", vault);
    payload.set("path", path);
    core::emit("vault-folder-gone", json::write_compact(payload));
  }
};

}  // namespace

void install_vault_events(core::Managed& app) {
  // A second call keeps the sink already in place, so whoever shares it goes on using the same
  // one.
  if (vaults::vault_state(app).vault_events) return;
  // The managed values live until the process ends, so the registry is shared without an owner.
  std::shared_ptr<vaults::LockedVaultRegistry> registry(std::shared_ptr<void>(), &vaults::vault_state(app).vault_registry);
  // The pointer built above has an empty owner: it holds the registry's address but counts and
  // deletes nothing, so dropping the sink leaves the registry alone.
  vaults::vault_state(app).vault_events = std::make_shared<ShellVaultEventSink>(std::move(registry));
}

}  // namespace tavlen::shell
