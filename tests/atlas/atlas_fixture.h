// Small atlases for the atlas's tests: listings built from "path" lists and sources stored with
// their raw link targets.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "atlas/atlas_live.h"
#include "atlas/atlas_sources.h"

namespace tavlen::atlas::testing {

struct NoteSpec {
  std::string id;
  std::string path;
  std::vector<std::string> targets;
};

inline workspaces::ListedChannel listing(std::string workspace, std::string channel,
                                         const std::vector<NoteSpec>& notes, bool guest = false) {
  workspaces::ListedChannel out;
  out.account_id = "acct";
  out.workspace_id = workspace;
  out.workspace_name = workspace + " name";
  out.guest = guest;
  out.channel_id = channel;
  out.channel_name = channel + " name";
  for (const NoteSpec& note : notes) out.notes.push_back(workspaces::ListedNote{note.id, note.path, {}, {}});
  return out;
}

inline index::LinkTargetList link_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
  index::LinkTargetList out;
  for (const auto& [id, target] : rows) out.add(id, target);
  return out;
}

// The raw targets a source holds for the note at this listing position.
inline std::vector<std::string> source_targets(const AtlasSource& source, std::size_t position) {
  const AtlasTargetRun run = source.targets.of(position);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < run.size(); ++i) out.emplace_back(run[i]);
  return out;
}

// Stores the listing with the rows as list_link_targets would answer them.
inline void insert_source(AtlasLive& live, const workspaces::ListedChannel& channel,
                          const index::LinkTargetList& rows = {}) {
  atlas_source_insert(live, std::make_shared<const workspaces::ListedChannel>(channel),
                      AtlasTargetStore(channel, rows));
}

// The links a built scope holds for the resolver note of this id.
inline std::vector<LinkTarget> note_targets(const ScopeCache& cache, std::string_view id) {
  const std::span<const LinkTarget> links = atlas_note_targets(cache, index::find_note_by_id(cache.index, id).value());
  return std::vector<LinkTarget>(links.begin(), links.end());
}

inline void add_source(AtlasLive& live, std::string workspace, std::string channel,
                       const std::vector<NoteSpec>& notes, bool guest = false) {
  index::LinkTargetList rows;
  for (const NoteSpec& note : notes) {
    for (const std::string& target : note.targets) rows.add(note.id, target);
  }
  insert_source(live, listing(std::move(workspace), std::move(channel), notes, guest), rows);
}

}  // namespace tavlen::atlas::testing
