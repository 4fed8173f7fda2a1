/*
 * Carries a search call from its argument to a JSON answer, one callback querying the index and
 * the next serialising the hits.
 */
#include "index/search_commands.h"

#include <filesystem>

#include "core/args.h"
#include "index/index_db.h"
#include "index/search.h"
#include "vaults/channel_call.h"

namespace tavlen::index {

// An unreadable `query` argument is answered here, before any channel is involved.
void search_notes_command(core::Call call, core::Managed& app) {
  auto query = core::arg<std::string>(call, "query");
  if (!query) return call.responder.error(std::move(query.error()));
  vaults::answer_on_channel<IndexDb>(
      std::move(call), app, vaults::PinArgs::none, kIndexNotOpen,
      [query = std::move(*query)](const std::filesystem::path&, IndexDb& db) {
        // The hits own their strings, so serialising them needs no database.
        return search_note_text(db.connection, query);
      },
      [](const std::vector<SearchHit>& hits) { return search_hits_json(hits); });
}

}  // namespace tavlen::index
