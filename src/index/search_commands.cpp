#include "index/search_commands.h"

#include <mutex>

#include "core/args.h"
#include "index/index_db.h"
#include "index/search.h"
#include "vaults/vault_guard.h"
#include "vaults/vault_state.h"

namespace tavlen::index {

void search_notes_command(core::Call call, core::Managed& app) {
  auto query = core::arg<std::string>(call, "query");
  if (!query) return call.responder.error(std::move(query.error()));
  auto guarded = vaults::resolve_target_vault(vaults::vault_state(app).vault_registry, std::nullopt, std::nullopt);
  if (!guarded) return call.responder.error(std::move(guarded.error()));
  const vaults::VaultServices& services = guarded->services;
  if (!services) return call.responder.error("the channel's index is not open");
  std::expected<std::vector<SearchHit>, std::string> hits;
  {
    std::lock_guard lock(services->lock);
    IndexDb* db = services->connection ? services->connection->index_db() : nullptr;
    if (db) {
      hits = search_note_text(db->connection, *query);
    } else {
      hits = std::unexpected(std::string("the channel's index is not open"));
    }
  }
  if (!hits) return call.responder.error(std::move(hits.error()));
  call.responder.json(search_hits_json(*hits));
}

}  // namespace tavlen::index
