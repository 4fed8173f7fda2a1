/*
 * Turns an assembled scope into two answers, a view around one focus and a snapshot of the graph,
 * and writes either as JSON. The view shows what lies directly inside the focus, as circles and
 * openable notes, and lifts the ends of each link to the entries at that level, so that many links
 * become a few counted lines. The snapshot lifts nothing and keeps links between single entries.
 * Building and writing are separate steps: the writers read the finished answer and not the scope.
 */
#include "atlas/atlas_view.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "json/writer.h"

namespace tavlen::atlas {

namespace {

// Compares parent ids as text, so it also works for a focus that has no entry of its own. Without
// a focus it picks the entries that have no parent.
bool directly_inside(const ScopeEntry& entry, const std::optional<std::string>& focus) {
  return focus ? entry.parent && *entry.parent == *focus : !entry.parent;
}

// An entry without a parent gives nothing, and the callers then leave that link out of the note's
// list.
std::optional<records::LinkEntry> link_entry(const ScopeEntry& entry) {
  if (!entry.parent) return std::nullopt;
  return records::LinkEntry{std::string(entry.id), std::string(entry.name), std::string(*entry.parent)};
}



// Each entry's unit: the position of the entry directly inside the focus at or above it, or
// kNoPosition. Parent positions hold no cycle (the build cut them), so every walk ends.
std::vector<std::size_t> entry_units(const AssembledScope& scope, const std::optional<std::string>& focus) {
  const std::vector<ScopeEntry>& entries = *scope.entries;
  const std::vector<std::size_t>& parent_of = *scope.parent_of;
  // Marks an entry not settled yet; it must differ from kNoPosition, which is a finished result.
  constexpr std::size_t unset = kNoPosition - 1;
  std::vector<std::size_t> unit(entries.size(), unset);
  std::vector<std::size_t> chain;
  // A walk climbs until it meets a settled entry, one directly inside the focus, or the end of the
  // parents, and gives that result to the whole chain, so later walks stop early. With focus W
  // above channel C above note N, the walk from N chains N, finds C to be its own unit and sets N
  // to C. W is not inside itself, so with no parent its walk ends at kNoPosition.
  for (std::size_t start = 0; start < entries.size(); ++start) {
    std::size_t at = start;
    while (unit[at] == unset) {
      if (directly_inside(entries[at], focus)) {
        unit[at] = at;
        break;
      }
      chain.push_back(at);
      at = parent_of[at];
      if (at == kNoPosition) break;
    }
    const std::size_t found = at == kNoPosition ? kNoPosition : unit[at];
    for (std::size_t i : chain) unit[i] = found;
    chain.clear();
  }
  return unit;
}

// An entry's answer form, with the assembled counters.
AtlasEntry counted_entry(const AssembledScope& scope, std::size_t at) {
  const ScopeEntry& kept = (*scope.entries)[at];
  AtlasEntry entry;
  entry.id = kept.id;
  entry.kind = kept.kind;
  entry.name = kept.name;
  entry.parent = kept.parent.owned();
  entry.workspace = kept.workspace.owned();
  entry.channel = kept.channel.owned();
  entry.can_open = kept.can_open;
  entry.by_request = kept.by_request;
  entry.not_here = kept.not_here;
  entry.guest = kept.guest;
  entry.home = kept.home;
  entry.personal = kept.personal;
  entry.label = kept.label.owned();
  entry.path = kept.path.owned();
  // The counts run parallel to the entries, so one position serves both.
  const EntryCounts& counts = scope.counts[at];
  entry.notes = counts.notes;
  entry.broken = counts.broken;
  entry.ambiguous = counts.ambiguous;
  entry.closed = counts.closed;
  entry.unconfirmed = counts.unconfirmed;
  return entry;
}

}  // namespace

AtlasView atlas_view_around_focus(const AssembledScope& scope, const std::optional<std::string>& focus) {
  AtlasView view;
  view.focus = focus;
  // Without entries the view is empty but for its focus; the scope's other pointers are followed
  // only past this check.
  if (scope.entries == nullptr) return view;
  const std::vector<ScopeEntry>& entries = *scope.entries;
  const std::size_t n = entries.size();

  if (focus) {
    // Climbs from the focus upwards, so the steps come lowest first and are reversed below, which
    // puts the focus last. A focus with no entry leaves the trail empty, and the step count ends
    // the walk after n steps at the latest.
    for (std::size_t at = scope.positions->find(*focus).value_or(kNoPosition), steps = 0;
         at != kNoPosition && steps < n; at = (*scope.parent_of)[at], ++steps) {
      view.trail.push_back(AtlasTrailStep{std::string(entries[at].id), std::string(entries[at].name)});
    }
    std::reverse(view.trail.begin(), view.trail.end());
  }

  // The openable notes directly inside the focus, by id, with their links. `id_listed` tells by
  // position whether the entry's id is one of them, so a link costs a hash lookup only then.
  struct NoteLinkLists {
    std::vector<records::LinkEntry> out;
    std::vector<records::LinkEntry> in;
  };
  std::unordered_map<std::string_view, NoteLinkLists> listed;
  for (const ScopeEntry& entry : entries) {
    if (entry.kind == records::AtlasNodeKind::note && entry.can_open && directly_inside(entry, focus)) {
      listed.try_emplace(entry.id);
    }
  }
  if (!listed.empty()) {
    std::vector<bool> id_listed(n);
    // Judged by id and not by position, so a link to any entry with a listed id counts for that
    // note.
    for (std::size_t i = 0; i < n; ++i) id_listed[i] = listed.contains(entries[i].id);
    for (const auto& [from, to] : scope.edges) {
      // A link between two listed notes lands in both, in the `out` of one and the `in` of the
      // other.
      if (id_listed[from]) {
        if (auto entry = link_entry(entries[to])) listed[entries[from].id].out.push_back(std::move(*entry));
      }
      if (id_listed[to]) {
        if (auto entry = link_entry(entries[from])) listed[entries[to].id].in.push_back(std::move(*entry));
      }
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const ScopeEntry& entry = entries[i];
    if (!directly_inside(entry, focus)) continue;
    const EntryCounts& c = scope.counts[i];
    if (entry.kind != records::AtlasNodeKind::note) {
      view.circles.push_back(AtlasCircle{std::string(entry.id), std::string(entry.name), entry.kind, c.notes,
                                         entry.by_request, entry.not_here, entry.guest, entry.home, entry.personal,
                                         entry.label.owned(), c.broken, c.ambiguous, c.closed, c.unconfirmed});
    } else if (entry.can_open) {
      NoteLinkLists lists;
      // The lists are moved out, as nothing after this loop reads them.
      if (auto found = listed.find(entry.id); found != listed.end()) lists = std::move(found->second);
      view.notes.push_back(AtlasViewNote{std::string(entry.id), std::string(entry.name),
                                         std::string(entry.path.value_or("")), std::move(lists.out),
                                         std::move(lists.in), c.broken, c.ambiguous, c.closed, c.unconfirmed,
                                         entry.workspace.owned()});
    }
  }
  // Home circles come first, then the order is by name; the stable sort leaves equal names in the
  // scope's entry order.
  std::stable_sort(view.circles.begin(), view.circles.end(), [](const AtlasCircle& a, const AtlasCircle& b) {
    if (a.home != b.home) return a.home;
    return a.name < b.name;
  });
  std::stable_sort(view.notes.begin(), view.notes.end(),
                   [](const AtlasViewNote& a, const AtlasViewNote& b) { return a.title < b.title; });

  if (!scope.positions->empty()) {
    const std::vector<std::size_t> unit = entry_units(scope, focus);
    // The ordered map brings the lines out sorted by their two ids. Its keys view the entries'
    // ids, so nothing is copied until a line is written into the view.
    std::map<std::pair<std::string_view, std::string_view>, std::uint32_t> lines;
    for (const auto& [from, to] : scope.edges) {
      const std::size_t a = unit[from];
      const std::size_t b = unit[to];
      // A link with both ends away from the focus is ignored; with one end inside it adds to
      // `outside`. The focus entry itself has no unit, so a link between it and something inside
      // it counts as outside too.
      if (a == kNoPosition && b == kNoPosition) continue;
      if (a == kNoPosition || b == kNoPosition) {
        ++view.outside;
        continue;
      }
      std::string_view x = entries[a].id;
      std::string_view y = entries[b].id;
      // Both ends are in the same unit, so the link is internal to it and draws no line.
      if (x == y) continue;
      // Ordering the pair drops the direction: a link from A to B and one from B to A make a
      // single line with count 2.
      if (y < x) std::swap(x, y);
      ++lines[{x, y}];
    }
    for (const auto& [pair, count] : lines) {
      view.lines.push_back(AtlasLine{std::string(pair.first), std::string(pair.second), count});
    }
  }
  return view;
}

AtlasSnapshot atlas_snapshot_graph(const AssembledScope& scope) {
  AtlasSnapshot snapshot;
  if (scope.entries == nullptr) return snapshot;
  const std::vector<ScopeEntry>& entries = *scope.entries;
  // Ids of the nodes that were taken in; an edge needs both its ends here, so none points at a
  // node the snapshot lacks.
  std::unordered_set<std::string_view> kept;
  kept.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Just notes are left out for not being openable; other kinds stay, with their `can_open` mark
    // telling the reader.
    if (entries[i].kind == records::AtlasNodeKind::note && !entries[i].can_open) continue;
    snapshot.nodes.push_back(counted_entry(scope, i));
    kept.insert(entries[i].id);
  }
  for (const auto& [from, to] : scope.edges) {
    if (kept.contains(entries[from].id) && kept.contains(entries[to].id)) {
      snapshot.edges.push_back(AtlasEdge{std::string(entries[from].id), std::string(entries[to].id), false});
    }
  }
  return snapshot;
}

namespace {

// The key is written even when there is no value, as null, so the field is present in every
// object.
void optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

void text(json::Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void count(json::Writer& w, std::string_view key, std::uint32_t value) {
  w.key(key);
  w.unsigned_integer(value);
}

void flag(json::Writer& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

// A template because circles, view notes and snapshot entries are separate types that share these
// field names.
template <class T>
void link_counts(json::Writer& w, const T& item) {
  count(w, "broken", item.broken);
  count(w, "ambiguous", item.ambiguous);
  count(w, "closed", item.closed);
  count(w, "unconfirmed", item.unconfirmed);
}

// Used for circles and snapshot entries; view notes are written without these marks.
template <class T>
void marks(json::Writer& w, const T& item) {
  flag(w, "by_request", item.by_request);
  flag(w, "not_here", item.not_here);
  flag(w, "guest", item.guest);
  flag(w, "home", item.home);
  flag(w, "personal", item.personal);
}

}  // namespace

// Fields go out in the order of the calls, and each object or array must be ended before the next
// key of the one around it. Empty lists are still written, as empty arrays, and the order of the
// lists is the one the view was built with.
std::string write_atlas_view(const AtlasView& view) {
  json::Writer w;
  w.begin_object();
  optional_text(w, "focus", view.focus);
  w.key("trail");
  w.begin_array();
  for (const AtlasTrailStep& step : view.trail) {
    w.begin_object();
    text(w, "id", step.id);
    text(w, "name", step.name);
    w.end_object();
  }
  w.end_array();
  w.key("circles");
  w.begin_array();
  for (const AtlasCircle& circle : view.circles) {
    w.begin_object();
    text(w, "id", circle.id);
    text(w, "name", circle.name);
    records::write_node_kind_field(w, circle.kind);
    count(w, "notes", circle.notes);
    marks(w, circle);
    optional_text(w, "label", circle.label);
    link_counts(w, circle);
    w.end_object();
  }
  w.end_array();
  w.key("notes");
  w.begin_array();
  for (const AtlasViewNote& note : view.notes) {
    w.begin_object();
    text(w, "id", note.id);
    text(w, "title", note.title);
    text(w, "path", note.path);
    records::write_link_list_field(w, "links_out", note.links_out);
    records::write_link_list_field(w, "links_in", note.links_in);
    link_counts(w, note);
    optional_text(w, "workspace", note.workspace);
    w.end_object();
  }
  w.end_array();
  w.key("lines");
  w.begin_array();
  for (const AtlasLine& line : view.lines) {
    w.begin_object();
    text(w, "from", line.from);
    text(w, "to", line.to);
    count(w, "count", line.count);
    w.end_object();
  }
  w.end_array();
  count(w, "outside", view.outside);
  w.end_object();
  return w.take();
}

// Nodes and edges keep the order in which the snapshot collected them, that of the scope's entries
// and links. Edges name their ends by id, and the nodes written before them carry those ids.
std::string write_atlas_snapshot(const AtlasSnapshot& snapshot) {
  json::Writer w;
  w.begin_object();
  w.key("nodes");
  w.begin_array();
  for (const AtlasEntry& entry : snapshot.nodes) {
    w.begin_object();
    text(w, "id", entry.id);
    records::write_node_kind_field(w, entry.kind);
    text(w, "name", entry.name);
    optional_text(w, "parent", entry.parent);
    optional_text(w, "workspace", entry.workspace);
    optional_text(w, "channel", entry.channel);
    count(w, "notes", entry.notes);
    flag(w, "can_open", entry.can_open);
    marks(w, entry);
    optional_text(w, "label", entry.label);
    link_counts(w, entry);
    optional_text(w, "path", entry.path);
    w.end_object();
  }
  w.end_array();
  w.key("edges");
  w.begin_array();
  for (const AtlasEdge& edge : snapshot.edges) {
    w.begin_object();
    text(w, "from", edge.from);
    text(w, "to", edge.to);
    flag(w, "property", edge.property);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace tavlen::atlas
