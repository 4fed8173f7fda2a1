// The wiki-link resolver: which note a link target names. A caller gives a list of candidate
// notes (one channel's, or several channels' of one account), builds a `LinkIndex` over it once
// per batch, and answers any number of targets against it. A resolution never fails: every target
// is `note`, `ambiguous`, `closed` or `broken`.
//
// Also here: the lookup keys of link targets and of notes. Every name comparison is made on
// folded text (NFC, then full Unicode lower case), byte for byte.
//
// Pure functions and read-only structures; thread-safe. The resolver takes no lock; callers hold
// whatever guards the notes they read. A LinkIndex borrows its note list and must not outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/position_table.h"

namespace tavlen::index {

// ---- Keys ----

// The target cut at its first "|" (a "\" right before it is cut too), then at its first "#",
// then trimmed of Unicode white space. A slice of `target`.
std::string_view normalize_link_target(std::string_view target);

// NFC, then full Unicode lower case (plain ASCII: only A-Z lowered).
std::string fold_link_key(std::string_view text);

// Folded, with a final ".md" removed when the folded text is at least three bytes long.
std::string segment_key(std::string_view part);

// The keys of a raw target: none above 500 scalar values; else normalised, folded, a final ".md"
// removed, split at "/", each part trimmed, empty parts dropped. The last key is the name key.
std::vector<std::string> link_lookup_keys(std::string_view target);

// segment_key of the text after the path's last "/".
std::string path_suffix_key(std::string_view path);

// ---- Candidates and answers ----

struct LinkNote {
  std::string id;
  std::string workspace_id;    // empty for a channel's own index
  std::string workspace_name;  // first part of the note's address
  std::string channel_id;      // empty for a channel's own index
  std::string channel_name;    // second part of the note's address
  std::string path;            // relative to its channel root, "/" separated, with ".md"
  // "workspace/channel/path" forms; a channel's own index gives "//" + former path.
  std::vector<std::string> former_addresses;
  std::optional<std::string> title;
  bool open = true;  // may be answered by id
};

// path_suffix_key of the path, of each former address, then the trimmed, folded title.
std::vector<std::string> note_lookup_keys(const LinkNote& note);

// The notes, in order, that have at least one lookup key in `keys`.
std::vector<LinkNote> notes_sharing_keys(std::vector<LinkNote> notes,
                                         const std::set<std::string, std::less<>>& keys);

struct LinkScope {
  // Workspaces whose notes may be reached; `open_only` makes links from that workspace count
  // open candidates only.
  std::vector<std::pair<std::string, bool>> workspaces;
  // Channels that may be named by their channel name when the candidate is not open.
  std::vector<std::string> listed_channels;
  // Folder prefixes "channel id/folder path/", compared folded.
  std::vector<std::string> excluded_folders;
};

// The scope of a channel's own index: one workspace (empty id, not open-only), one listed channel
// (empty id), no excluded folders.
LinkScope local_link_scope();

struct LinkResolution {
  enum class Kind { Note, Ambiguous, Closed, Broken };
  Kind kind = Kind::Broken;
  std::string id;                // Note
  std::vector<std::string> ids;  // Ambiguous: the open candidates in list order
  bool some_closed = false;      // Ambiguous: at least one candidate is not open

  friend bool operator==(const LinkResolution&, const LinkResolution&) = default;
};

// Lists of note positions by key number, each in note order: list k is
// items[start[k]] up to items[start[k + 1]].
struct KeyLists {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> items;
  std::span<const std::uint32_t> of(std::uint32_t key) const;
};

// Every folded text the index compares (address segments and titles) is kept once and numbered;
// addresses are lists of those numbers, so matching a target compares numbers.
struct LinkIndex {
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  const std::vector<LinkNote>* notes = nullptr;
  std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> keys;
  // Note p's address (workspace, channel, path segments): address_keys from address_start[p] up
  // to address_start[p + 1].
  std::vector<std::uint32_t> address_keys;
  std::vector<std::uint32_t> address_start;
  // Former address f: former_keys from former_start[f] up to former_start[f + 1]; note p's former
  // addresses are note_formers[p] up to note_formers[p + 1].
  std::vector<std::uint32_t> former_keys;
  std::vector<std::uint32_t> former_start;
  std::vector<std::uint32_t> note_formers;
  base::PositionTable by_id;  // the notes' positions by their ids
  KeyLists by_name;
  KeyLists by_title;
  KeyLists by_former_name;
  std::unordered_map<std::string, std::set<std::string>> workspace_names;
  std::unordered_map<std::string, std::set<std::pair<std::string, std::string>>> channel_names;
};

LinkIndex build_link_index(const std::vector<LinkNote>& notes);

// Position of the note with this id (the later one when two share it).
std::optional<std::size_t> find_note_by_id(const LinkIndex& index, std::string_view id);

LinkResolution resolve_link(const LinkIndex& index, const LinkScope& scope,
                            std::string_view source_workspace_id,
                            std::string_view source_channel_id, std::string_view target);

}  // namespace tavlen::index
