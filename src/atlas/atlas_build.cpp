/*
 * Builds the cached form of one scope from the live sources and context. Workspaces with their
 * channels and notes are gathered first, then flattened into two lists, display entries and
 * resolver notes. From these come the entry tree and the link index, and last each note's raw link
 * targets are resolved. Order matters: resolving reads both the positions and the index, and the
 * copied target text must be complete before links view it. The page's answers play no part here;
 * they are applied when the scope is assembled.
 */
#include "atlas/atlas_build.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "atlas/atlas_assemble.h"
#include "base/pieces.h"
#include "base/unicode_text.h"
#include "index/match_links_across.h"
#include "workspaces/workspace_iterators.h"

namespace tavlen::atlas {

namespace {

// Below this many notes a scope's entries and notes are made, and its links resolved, on one
// thread.
constexpr std::size_t kAtlasNotesPerPiece = 4096;

}  // namespace

using records::AtlasNodeKind;
using records::WorkspaceKind;
using records::WorkspacePart;

// The title is returned as written, not trimmed; one of only white space counts as none. Then the
// file name serves: "a/b/Plan.md" gives "Plan", while ".MD" is not cut. The result views the
// note's own text, so the note must outlive it.
std::string_view atlas_note_title(const workspaces::ListedNote& note) {
  if (note.title && !base::trim_white_space(*note.title).empty()) return *note.title;
  std::string_view name = note.path;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() >= 3 && name.ends_with(".md")) name.remove_suffix(3);
  return name;
}

// Channels come in the order of `live.sources`. The notes made here point into the sources, so
// they serve only while the sources stay as they are.
std::vector<AtlasChannel> atlas_collect_workspace_channels(const AtlasLive& live,
                                                           std::string_view workspace_id) {
  std::vector<AtlasChannel> channels;
  for (const auto& [id, source] : live.sources) {
    const workspaces::ListedChannel& listing = *source.listing;
    if (listing.workspace_id != workspace_id) continue;
    AtlasChannel channel;
    channel.id = listing.channel_id;
    channel.name = listing.channel_name;
    channel.listing = source.listing;
    channel.former_names = listing.former_names;
    channel.notes.reserve(listing.notes.size());
    for (std::size_t p = 0; p < listing.notes.size(); ++p) {
      AtlasNote note;
      note.listed = &listing.notes[p];
      note.title = atlas_note_title(listing.notes[p]);
      // Targets are stored by the note's position in the listing, so the two must keep the same
      // order.
      note.targets = source.targets.of(p);
      channel.notes.push_back(note);
    }
    channels.push_back(std::move(channel));
  }
  return channels;
}

namespace {

ScopeEntry workspace_entry(const AtlasWorkspace& workspace) {
  ScopeEntry entry;
  entry.id = workspace.id;
  entry.kind = AtlasNodeKind::workspace;
  entry.name = workspace.name;
  entry.workspace = workspace.id;
  entry.guest = workspace.part == WorkspacePart::guest;
  entry.home = workspace.home;
  entry.personal = workspace.kind == WorkspaceKind::personal;
  if (workspace.label) entry.label = *workspace.label;
  return entry;
}

ScopeEntry channel_entry(const AtlasWorkspace& workspace, const AtlasChannel& channel) {
  ScopeEntry entry;
  entry.id = channel.id;
  entry.kind = AtlasNodeKind::channel;
  entry.name = channel.name;
  entry.parent = workspace.id;
  entry.workspace = workspace.id;
  entry.channel = channel.id;
  entry.by_request = channel.by_request;
  entry.not_here = !channel.here;
  return entry;
}

// Channel "c1" and path "a/b" give "c1/a/b". The channel id in front keeps equal folder paths of
// two channels apart.
std::string scope_folder_id(const AtlasChannel& channel, std::string_view prefix) {
  std::string id;
  id.reserve(channel.id.size() + 1 + prefix.size());
  id.append(channel.id).append("/").append(prefix);
  return id;
}

// The folders on the note's path (outermost first, each once per channel), then the note.
// `folders` maps the channel's folder paths met so far (views of its notes' paths) to their ids.
void add_note_entries(FolderTree& tree, const AtlasWorkspace& workspace,
                      const AtlasChannel& channel, const AtlasNote& note,
                      std::unordered_map<std::string_view, std::string_view>& folders) {
  // For "a/b/n.md" in channel "c1": the first slash adds folder "a" with id "c1/a" under "c1", the
  // second adds "b" with id "c1/a/b" under "c1/a", and the note goes under "c1/a/b". A note with
  // no slash in its path goes straight under the channel.
  const std::string& path = note.listed->path;
  std::size_t start = 0;
  std::string_view parent = channel.id;  // the enclosing folder's id, or the channel's
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', start)) {
    const std::string_view prefix = std::string_view(path).substr(0, slash);
    auto [known, fresh] = folders.try_emplace(prefix);
    if (fresh) {
      // The map and later parents view this string, so `folder_ids` must not move its strings as
      // it grows.
      known->second = tree.folder_ids.emplace_back(scope_folder_id(channel, prefix));
      ScopeEntry entry;
      entry.id = known->second;
      entry.kind = AtlasNodeKind::folder;
      entry.name = std::string_view(path).substr(start, slash - start);
      entry.parent = parent;
      entry.workspace = workspace.id;
      entry.channel = channel.id;
      entry.path = prefix;
      tree.entries.push_back(entry);
    }
    // Only the outermost folder is looked at, and one unavailable note in it is enough to list it.
    // The folder stays among the entries; the list goes to the resolver with `top`.
    if (!note.available && start == 0) {
      std::string excluded = std::string(known->second) + "/";
      auto& list = tree.top.excluded_folders;
      if (std::find(list.begin(), list.end(), excluded) == list.end()) list.push_back(excluded);
    }
    parent = known->second;
    start = slash + 1;
  }
  ScopeEntry entry;
  entry.id = note.listed->id;
  entry.kind = AtlasNodeKind::note;
  entry.name = note.title;
  entry.parent = parent;
  entry.workspace = workspace.id;
  entry.channel = channel.id;
  entry.can_open = note.available;
  entry.path = path;
  tree.entries.push_back(entry);
}

// `names`: the channel's present and former names.
LinkIndexNote link_note(const AtlasWorkspace& workspace, const AtlasChannel& channel,
                        const std::vector<std::string_view>& names, const AtlasNote& note) {
  LinkIndexNote out;
  out.id = note.listed->id;
  out.workspace_id = workspace.id;
  out.workspace_name = workspace.name;
  out.channel_id = channel.id;
  out.channel_name = channel.name;
  out.path = note.listed->path;
  out.title = std::string(note.title);
  out.open = note.available;
  out.former_addresses =
      index::former_note_addresses(workspace.name, names, note.listed->path, note.listed->former_paths);
  return out;
}

}  // namespace

FolderTree atlas_folder_tree(const std::vector<AtlasWorkspace>& workspaces) {
  FolderTree tree;
  std::size_t notes = 0;
  for (const AtlasWorkspace& workspace : workspaces) {
    for (const AtlasChannel& channel : workspace.channels) notes += channel.notes.size();
  }
  // The entries and the resolver notes are made from the same notes into different lists: a
  // large scope makes them side by side.
  base::run_pieces(2, notes >= kAtlasNotesPerPiece ? 1 : 2, [&](std::size_t begin, std::size_t end) {
    // Piece 0 writes the entries, folder ids and `top`, piece 1 only the notes, so the two can run
    // at once without a lock. Below 4096 notes one call covers both pieces.
    for (std::size_t piece = begin; piece < end; ++piece) {
      if (piece == 0) {
        // An eighth extra leaves room for folders, channels and workspaces: 8000 notes reserve
        // 9000 places.
        tree.entries.reserve(notes + notes / 8);
        for (const AtlasWorkspace& workspace : workspaces) {
          tree.top.workspaces.emplace_back(workspace.id, workspace.part == WorkspacePart::guest);
          tree.entries.push_back(workspace_entry(workspace));
          for (const AtlasChannel& channel : workspace.channels) {
            if (!channel.by_request) tree.top.listed_channels.push_back(channel.id);
            tree.entries.push_back(channel_entry(workspace, channel));
            // New for each channel: the keys are bare folder paths, which two channels may share.
            std::unordered_map<std::string_view, std::string_view> folders;
            for (const AtlasNote& note : channel.notes) add_note_entries(tree, workspace, channel, note, folders);
          }
        }
        tree.entries.shrink_to_fit();
      } else {
        tree.notes.reserve(notes);
        for (const AtlasWorkspace& workspace : workspaces) {
          for (const AtlasChannel& channel : workspace.channels) {
            // The names borrow `current`, which outlives them.
            const std::optional<std::string> current = channel.name;
            const std::vector<std::string_view> names =
                workspaces::current_and_former_names(current, channel.former_names);
            for (const AtlasNote& note : channel.notes) tree.notes.push_back(link_note(workspace, channel, names, note));
          }
        }
      }
    }
  });
  return tree;
}

// Without a `from` note the link keeps its raw text and the kind a new `LinkTarget` starts with.
// Otherwise the raw text is resolved from that note's workspace and channel, and a result that is
// neither a note nor an ambiguity also keeps the starting kind.
LinkTarget atlas_resolve_target(const ScopeCache& cache, std::optional<std::size_t> from, std::string_view raw) {
  LinkTarget target;
  target.target = raw;
  if (!from) return target;
  const LinkIndexNote& note = cache.notes[*from];
  index::LinkResolution found = index::resolve_link(cache.index, cache.top, note.workspace_id, note.channel_id, raw);
  if (found.kind == index::LinkResolution::Kind::Note) {
    target.kind = LinkTarget::Kind::resolved;
    // The id is a resolver note's, so an entry or that note holds the same text to view.
    if (auto at = cache.positions.find(found.id)) {
      target.entry = static_cast<std::uint32_t>(*at);
      target.note = cache.entries[*at].id;
    } else {
      target.note = cache.notes[*index::find_note_by_id(cache.index, found.id)].id;
    }
  } else if (found.kind == index::LinkResolution::Kind::Ambiguous) {
    target.kind = LinkTarget::Kind::ambiguous;
  }
  return target;
}

namespace {

// Reads `live.context` without a check, so the caller must know that a context is set. Channels
// come in three groups: those with a source, those not here, and, for a member, those by request.
AtlasWorkspace context_workspace(const AtlasLive& live, const records::ContextWorkspace& w) {
  AtlasWorkspace workspace;
  workspace.id = w.id;
  workspace.name = w.name;
  workspace.label = w.label;
  workspace.kind = w.kind;
  workspace.part = w.part;
  workspace.home = w.home;
  workspace.channels = atlas_collect_workspace_channels(live, w.id);
  // Copies: appending channels below moves the gathered ones.
  std::unordered_set<std::string> gathered;
  for (const AtlasChannel& channel : workspace.channels) gathered.insert(channel.id);
  for (const records::NotHereChannel& n : live.context->not_here) {
    if (n.workspace_id != w.id || gathered.contains(n.id)) continue;
    AtlasChannel channel;
    channel.id = n.id;
    channel.name = n.name;
    channel.here = false;
    workspace.channels.push_back(std::move(channel));
  }
  if (w.part == WorkspacePart::member) {
    for (const records::ByRequestChannel& b : w.by_request) {
      if (gathered.contains(b.id)) continue;
      AtlasChannel channel;
      channel.id = b.id;
      channel.name = b.name;
      channel.by_request = true;
      workspace.channels.push_back(std::move(channel));
    }
  }
  return workspace;
}

// The context's workspaces come first, in its order. Only the scope `all` adds workspaces known
// just from the sources; the map puts these in id order, and each takes its name and part from the
// first source met.
std::vector<AtlasWorkspace> scope_workspaces(const AtlasLive& live, records::AtlasScope scope) {
  std::vector<AtlasWorkspace> workspaces;
  std::unordered_set<std::string_view> taken;
  if (live.context) {
    for (const records::ContextWorkspace& w : live.context->workspaces) {
      if (!records::scope_covers(scope, w.kind)) continue;
      taken.insert(w.id);
      workspaces.push_back(context_workspace(live, w));
    }
  }
  if (scope != records::AtlasScope::all) return workspaces;
  std::map<std::string_view, AtlasWorkspace> others;
  for (const auto& [id, source] : live.sources) {
    const workspaces::ListedChannel& listing = *source.listing;
    if (taken.contains(listing.workspace_id) || others.contains(listing.workspace_id)) continue;
    AtlasWorkspace workspace;
    workspace.id = listing.workspace_id;
    workspace.name = listing.workspace_name;
    workspace.part = listing.guest ? WorkspacePart::guest : WorkspacePart::member;
    others.emplace(listing.workspace_id, std::move(workspace));
  }
  for (auto& [id, workspace] : others) {
    workspace.channels = atlas_collect_workspace_channels(live, workspace.id);
    workspaces.push_back(std::move(workspace));
  }
  return workspaces;
}

}  // namespace

void atlas_ensure_built(AtlasLive& live, records::AtlasScope scope) {
  // A scope in the cache is kept as it stands; for a change in the sources to show, its cache
  // entry has to be dropped first.
  if (live.scope_cache.contains(scope)) return;
  auto cache = std::make_unique<ScopeCache>();
  cache->workspaces = scope_workspaces(live, scope);
  FolderTree tree = atlas_folder_tree(cache->workspaces);
  cache->folder_ids = std::move(tree.folder_ids);
  cache->entries = std::move(tree.entries);
  cache->notes = std::move(tree.notes);
  cache->top = std::move(tree.top);
  // The entries' positions and the link index read different parts of the tree: a large scope
  // builds them side by side.
  base::run_pieces(2, cache->notes.size() >= kAtlasNotesPerPiece ? 1 : 2,
                   [&](std::size_t begin, std::size_t end) {
                     for (std::size_t piece = begin; piece < end; ++piece) {
                       if (piece == 0) {
                         atlas_index_entries(*cache);
                       } else {
                         cache->index = index::build_link_index(cache->notes);
                       }
                     }
                   });
  // Every note's raw targets, in the resolver notes' order (the same as the channels' notes).
  std::vector<AtlasTargetRun> runs;
  // Run i must belong to `cache->notes[i]`, which holds because both lists walk workspaces,
  // channels and notes in the same nesting.
  runs.reserve(cache->notes.size());
  std::size_t text_size = 0;
  std::size_t target_count = 0;
  for (AtlasWorkspace& workspace : cache->workspaces) {
    for (AtlasChannel& channel : workspace.channels) {
      for (const AtlasNote& note : channel.notes) {
        runs.push_back(note.targets);
        for (std::size_t k = 0; k < note.targets.size(); ++k) text_size += note.targets[k].size();
        target_count += note.targets.size();
      }
      // The notes borrow the sources, which may change while the scope stays built.
      channel.notes.clear();
      channel.notes.shrink_to_fit();
    }
  }
  // The scope's own copy of the raw targets, which its links view; note i's are views
  // first[i] up to first[i + 1].
  std::string& text = cache->link_texts.emplace_back();
  text.reserve(text_size);
  // One place more than there are notes, so the last note also has an end. Targets "a" and "bcd"
  // in note 0, none in note 1 and "x" in note 2 give the text "abcdx", slices (0,1), (1,3), (4,1)
  // and `first` 0, 2, 2, 3.
  std::vector<std::size_t> first(runs.size() + 1, 0);
  std::vector<std::pair<std::size_t, std::size_t>> slices;
  slices.reserve(target_count);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    first[i] = slices.size();
    for (std::size_t k = 0; k < runs[i].size(); ++k) {
      // Offsets rather than views, since the text is still being appended to.
      slices.emplace_back(text.size(), runs[i][k].size());
      text.append(runs[i][k]);
    }
  }
  first[runs.size()] = slices.size();
  std::vector<std::string_view> raw;
  raw.reserve(slices.size());
  for (const auto& [at, size] : slices) raw.push_back(std::string_view(text).substr(at, size));
  // Sized before the pieces start, because they write by index, possibly at the same time, and a
  // growing vector would move under them.
  cache->links.resize(runs.size());
  cache->link_targets.resize(slices.size());
  // The index and the notes stay unchanged while the pieces read them; each writes its own links.
  const ScopeCache& built = *cache;
  base::run_pieces(runs.size(), kAtlasNotesPerPiece, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::string& id = built.notes[i].id;
      // Looked up by id and not taken as i, so notes that share an id are resolved from the one
      // note the index gives for it.
      const std::optional<std::size_t> from = index::find_note_by_id(built.index, id);
      for (std::size_t k = first[i]; k < first[i + 1]; ++k) {
        cache->link_targets[k] = atlas_resolve_target(built, from, raw[k]);
      }
      cache->links[i] = NoteLinks{static_cast<std::uint32_t>(first[i]), static_cast<std::uint32_t>(first[i + 1] - first[i]),
                                  built.positions.find(id).value_or(kNoPosition)};
    }
  });
  // Stored last, so an exception on the way leaves the scope unbuilt and not half built. Only the
  // pointer moves: the cache stays where it is, and the views into its text remain valid.
  live.scope_cache.emplace(scope, std::move(cache));
}

}  // namespace tavlen::atlas
