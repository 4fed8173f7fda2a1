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

inline void add_source(AtlasLive& live, std::string workspace, std::string channel,
                       const std::vector<NoteSpec>& notes, bool guest = false) {
  std::vector<index::LinkTargetRow> rows;
  for (const NoteSpec& note : notes) {
    for (const std::string& target : note.targets) rows.push_back({note.id, target});
  }
  atlas_source_insert(live,
                      std::make_shared<const workspaces::ListedChannel>(
                          listing(std::move(workspace), std::move(channel), notes, guest)),
                      std::move(rows));
}

}  // namespace tavlen::atlas::testing
