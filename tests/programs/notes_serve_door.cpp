// The serve door with the shipped commands and one more for the host tests of the note commands:
// `open_test_channel` {path} registers the folder as the foreground channel with a real index
// database (whose rebuild does nothing) and answers its epoch.
#include <memory>
#include <vector>

#include "core/args.h"
#include "core/dispatcher.h"
#include "index/index_db.h"
#include "shell/serve.h"
#include "shell/shipped_commands.h"
#include "support/index_services.h"
#include "support/registered_channel.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"

namespace {

using namespace tavlen;

void open_test_channel(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto key = vaults::vault_key_for_folder(*path);
  if (!key) return call.responder.error(std::move(key.error()));
  auto db = index::open_index(*path);
  if (!db) return call.responder.error(std::move(db.error()));
  auto opened = testing::register_channel(vaults::vault_state(app).vault_registry, *path,
                                          {.key = *key, .services = testing::services_over(std::move(*db))});
  call.responder.json(std::to_string(opened.epoch));
}

}  // namespace

int main() {
  std::vector<core::CommandRow> rows = shell::shipped_command_rows();
  rows.push_back({"open_test_channel", core::Run::spawned, &open_test_channel});
  static const core::CommandTable table = *core::CommandTable::make(rows);
  return shell::run_serve(table, 0, {"notes_serve_door"});
}
