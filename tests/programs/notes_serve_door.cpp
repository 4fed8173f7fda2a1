// The serve door with the shipped commands and one more for the host tests of the note commands:
// `open_test_channel` {path} registers the folder as the foreground channel with a real index
// database (whose rebuild does nothing) and answers its epoch.
#include <memory>
#include <vector>

#include "shell/shipped_commands.h"
#include "core/dispatcher.h"
#include "index/index_db.h"
#include "shell/serve.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"

namespace {

using namespace tavlen;

class TestIndex final : public vaults::IndexConnection {
 public:
  explicit TestIndex(index::IndexDb db) : db_(std::move(db)) {}
  std::expected<void, base::Failure> rebuild(const std::filesystem::path&) override { return {}; }
  base::Connection* database() noexcept override { return &db_.connection; }

 private:
  index::IndexDb db_;
};

void open_test_channel(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto key = vaults::vault_key_for_folder(*path);
  if (!key) return call.responder.error(std::move(key.error()));
  auto db = index::open_index(*path);
  if (!db) return call.responder.error(std::move(db.error()));
  vaults::VaultEntry entry;
  entry.root = *path;
  entry.services = std::make_shared<vaults::ChannelIndex>();
  entry.services->connection = std::make_unique<TestIndex>(std::move(*db));
  std::optional<vaults::VaultEntry> replaced;
  std::uint64_t epoch = 0;
  {
    auto registry = vaults::vault_state(app).vault_registry.lock();
    epoch = vaults::take_next_epoch(*registry);
    entry.epoch = epoch;
    replaced = vaults::insert_vault_entry(*registry, *key, std::move(entry));
    registry->foreground = *key;
  }
  call.responder.json(std::to_string(epoch));
}

}  // namespace

int main() {
  std::vector<core::CommandRow> rows = shell::shipped_command_rows();
  rows.push_back({"open_test_channel", core::Run::spawned, &open_test_channel});
  static const core::CommandTable table = *core::CommandTable::make(rows);
  return shell::run_serve(table, 0, {"notes_serve_door"});
}
