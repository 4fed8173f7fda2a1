// What the page reads of an assembled scope: the view around one entry (its trail from the top,
// the workspaces, channels and folders directly inside it as circles, its openable notes with
// their links, the lines that links draw between the entries inside it and the count of links
// that cross its border), and the snapshot (every entry but the notes that cannot be opened, and
// the edges between the kept entries). Both with their exact JSON text: compact, every key
// present, in the order the page reads.
//
// Pure functions over an assembled scope; the caller holds the atlas lock while it computes a view
// or snapshot and writes the text after releasing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "atlas/atlas_live.h"

namespace tavlen::atlas {

struct AtlasTrailStep {
  std::string id;
  std::string name;
};

struct AtlasCircle {
  std::string id;
  std::string name;
  records::AtlasNodeKind kind = records::AtlasNodeKind::folder;
  std::uint32_t notes = 0;
  bool by_request = false;
  bool not_here = false;
  bool guest = false;
  bool home = false;
  bool personal = false;
  std::optional<std::string> label;
  std::uint32_t broken = 0;
  std::uint32_t ambiguous = 0;
  std::uint32_t closed = 0;
  std::uint32_t unconfirmed = 0;
};

struct AtlasViewNote {
  std::string id;
  std::string title;
  std::string path;
  std::vector<records::LinkEntry> links_out;
  std::vector<records::LinkEntry> links_in;
  std::uint32_t broken = 0;
  std::uint32_t ambiguous = 0;
  std::uint32_t closed = 0;
  std::uint32_t unconfirmed = 0;
  std::optional<std::string> workspace;
};

struct AtlasLine {
  std::string from;
  std::string to;
  std::uint32_t count = 0;
  friend bool operator==(const AtlasLine&, const AtlasLine&) = default;
};

struct AtlasView {
  std::optional<std::string> focus;
  std::vector<AtlasTrailStep> trail;
  std::vector<AtlasCircle> circles;
  std::vector<AtlasViewNote> notes;
  std::vector<AtlasLine> lines;
  std::uint32_t outside = 0;
};

struct AtlasSnapshot {
  std::vector<AtlasEntry> nodes;
  std::vector<AtlasEdge> edges;
};

AtlasView atlas_view_around_focus(const AssembledScope& scope, const std::optional<std::string>& focus);

AtlasSnapshot atlas_snapshot_graph(const AssembledScope& scope);

std::string write_atlas_view(const AtlasView& view);
std::string write_atlas_snapshot(const AtlasSnapshot& snapshot);

}  // namespace tavlen::atlas
