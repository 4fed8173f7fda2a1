// One account's atlas as the application state holds it (`AppState::atlas_by_account`): the
// workspace context the page sent, the page's answers about links, the channel sources (each
// listed open channel's listing and its notes' raw link targets) and, per scope, the map derived
// from them. Nothing of it is written to disk.
//
// A scope's `ScopeCache` is built once (atlas_build.h) and kept until what it came from changes:
// a new or forgotten context drops every scope, a changed source drops "all" and the scopes that
// hold its workspace (atlas_sources.h). Its `assembled` part applies the answers and is dropped
// whenever the answers or a note's links change.
//
// Locks: every function here and in the other atlas modules that takes an `AtlasLive&` expects the
// caller to hold the atlas lock (`AppState::atlas_by_account`) for the whole call; they take no
// lock themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atlas/atlas_positions.h"
#include "atlas/atlas_target_store.h"
#include "core/state.h"
#include "index/link_resolver.h"
#include "records/atlas_records.h"
#include "workspaces/listed_channel.h"

namespace tavlen::atlas {

using Clock = std::chrono::steady_clock;

// The link resolver's view of one note of a scope.
using LinkIndexNote = index::LinkNote;

// One listed open channel: its listing as last stored (shared with the channel estate, which
// never changes a stored listing) and its notes' raw link targets (by the notes' positions in the
// listing, each note's in position order).
struct AtlasSource {
  std::shared_ptr<const workspaces::ListedChannel> listing;
  AtlasTargetStore targets;
};

// One note of a channel while its scope is built, borrowed from the channel's source, which the
// build leaves unchanged. A built scope keeps no notes: its entries, resolver notes and links hold
// what it needs.
struct AtlasNote {
  const workspaces::ListedNote* listed = nullptr;
  std::string_view title;
  AtlasTargetRun targets;
  bool available = true;
};

struct AtlasChannel {
  std::string id;
  std::string name;
  // The source's listing, kept while the scope is: its entries view the notes' texts.
  std::shared_ptr<const workspaces::ListedChannel> listing;
  std::vector<AtlasNote> notes;
  std::vector<std::string> former_names;
  bool by_request = false;
  bool here = true;
};

struct AtlasWorkspace {
  std::string id;
  std::string name;
  std::vector<AtlasChannel> channels;
  std::optional<std::string> label;
  records::WorkspaceKind kind = records::WorkspaceKind::work;
  records::WorkspacePart part = records::WorkspacePart::member;
  bool home = false;
};

// One workspace, channel, folder or note of a scope. Members in the order of its JSON form.
struct AtlasEntry {
  std::string id;
  records::AtlasNodeKind kind = records::AtlasNodeKind::note;
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> workspace;
  std::optional<std::string> channel;
  std::uint32_t notes = 0;
  bool can_open = true;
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
  std::optional<std::string> path;
  friend bool operator==(const AtlasEntry&, const AtlasEntry&) = default;
};

// No text, or a view of one; the size of a view (a view without text is an empty text).
class OptionalView {
 public:
  OptionalView() = default;
  OptionalView(std::nullopt_t) {}
  OptionalView(std::string_view text) : data_(text.data() != nullptr ? text.data() : ""), size_(text.size()) {}
  OptionalView(const std::string& text) : OptionalView(std::string_view(text)) {}
  OptionalView(const char* text) : OptionalView(std::string_view(text)) {}

  explicit operator bool() const { return data_ != nullptr; }
  std::string_view operator*() const { return std::string_view(data_, size_); }
  std::string_view value_or(std::string_view other) const { return data_ != nullptr ? **this : other; }
  std::optional<std::string> owned() const {
    if (data_ == nullptr) return std::nullopt;
    return std::string(data_, size_);
  }
  friend bool operator==(const OptionalView& a, std::string_view b) { return a && *a == b; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// An entry as a built scope keeps it: the same members as views of the texts the scope keeps
// (its workspaces and channels, the listings they hold and its folders' ids).
struct ScopeEntry {
  std::string_view id;
  std::string_view name;
  OptionalView parent;
  OptionalView workspace;
  OptionalView channel;
  OptionalView path;
  OptionalView label;
  records::AtlasNodeKind kind = records::AtlasNodeKind::note;
  bool can_open = true;
  bool by_request = false;
  bool not_here = false;
  bool guest = false;
  bool home = false;
  bool personal = false;
};

struct AtlasEdge {
  std::string from;
  std::string to;
  bool property = false;
  friend bool operator==(const AtlasEdge&, const AtlasEdge&) = default;
};

// Text-keyed hash maps that are looked up by string_view without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
// The same keyed by views of texts that outlive the map (a built scope's own).
template <class V>
using ViewMap = std::unordered_map<std::string_view, V, TextHash, std::equal_to<>>;

inline constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// The five counters of an entry once the answers apply: its own and, rolled up, its subtree's.
struct EntryCounts {
  std::uint32_t notes = 0;
  std::uint32_t broken = 0;
  std::uint32_t ambiguous = 0;
  std::uint32_t closed = 0;
  std::uint32_t unconfirmed = 0;
  friend bool operator==(const EntryCounts&, const EntryCounts&) = default;
};

// A scope's map with the answers applied. It borrows the entries, their positions and parent
// positions from the ScopeCache that holds it, and adds the counters of each entry (by position)
// and the edges: links that reach an entry, as (from, to) positions in link order, each with a
// `property` mark of false.
struct AssembledScope {
  const std::vector<ScopeEntry>* entries = nullptr;
  const AtlasPositions* positions = nullptr;
  const std::vector<std::size_t>* parent_of = nullptr;
  std::vector<EntryCounts> counts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
};

// A link's texts are views: `target` of the scope's own copy of the raw targets (`link_texts`),
// `note` of the id of the scope's entry or resolver note it names.
struct LinkTarget {
  enum class Kind : std::uint8_t { resolved, ambiguous, unconfirmed };
  static constexpr std::uint32_t kNoEntry = static_cast<std::uint32_t>(-1);

  LinkTarget() = default;
  LinkTarget(std::string_view raw, Kind resolution, std::string_view id = {})
      : target(raw), note(id), kind(resolution) {}

  std::string_view target;
  std::string_view note;  // resolved: the id of the note it leads to
  // resolved: the scope's entry of that id (kNoEntry: none), found once when resolved. It
  // follows from `note`, so equality leaves it out.
  std::uint32_t entry = kNoEntry;
  Kind kind = Kind::unconfirmed;

  std::size_t entry_position() const { return entry == kNoEntry ? kNoPosition : entry; }
  friend bool operator==(const LinkTarget& a, const LinkTarget& b) {
    return a.target == b.target && a.kind == b.kind && a.note == b.note;
  }
};

// The links of one resolver note: `count` link targets from `first` on in the scope's
// `link_targets`.
struct NoteLinks {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::size_t entry = kNoPosition;  // the scope's entry of the note's id (kNoPosition: none)
};

// One built scope. `index` borrows `notes`, and the assembled part `entries` and the maps beside
// it, none of which changes once built; a ScopeCache is therefore held by pointer and never moved.
// `links[i]` holds the links of `notes[i]` (atlas_note_targets); a note's links are found by its
// id with index::find_note_by_id. A changed note whose links outgrow their place gets a new one
// at the end of `link_targets`. `link_texts` holds the raw targets the links view: the build's in
// one text, each changed note's after it in one more. Both are written again in note order once
// what was added outweighs them (atlas_note_links.h).
// `positions` maps each entry id to its position (a repeated id: the later entry), `parent_of`
// gives each entry's parent position (kNoPosition for a root, a parent id no entry has, or a link
// that would close a cycle) and `roll_up` the positions deepest first.
struct ScopeCache {
  std::vector<AtlasWorkspace> workspaces;
  std::deque<std::string> folder_ids;  // the folder entries' ids, which entries view
  std::vector<ScopeEntry> entries;
  AtlasPositions positions;
  std::vector<std::size_t> parent_of;
  std::vector<std::size_t> roll_up;
  std::vector<LinkIndexNote> notes;
  index::LinkScope top;
  std::vector<NoteLinks> links;
  std::vector<LinkTarget> link_targets;
  std::size_t unused_link_targets = 0;  // places of link_targets no note's links hold
  std::deque<std::string> link_texts;
  std::size_t added_link_text = 0;  // bytes of link_texts past the first
  std::optional<AssembledScope> assembled;
  index::LinkIndex index;

  ScopeCache() = default;
  ScopeCache(const ScopeCache&) = delete;
  ScopeCache& operator=(const ScopeCache&) = delete;
};

// The links of the scope's resolver note at position i, in their order.
inline std::span<const LinkTarget> atlas_note_targets(const ScopeCache& cache, std::size_t i) {
  return std::span<const LinkTarget>(cache.link_targets).subspan(cache.links[i].first, cache.links[i].count);
}
inline std::span<LinkTarget> atlas_note_targets(ScopeCache& cache, std::size_t i) {
  return std::span<LinkTarget>(cache.link_targets).subspan(cache.links[i].first, cache.links[i].count);
}

struct AtlasAnswer {
  records::Confirmed confirmed;
  Clock::time_point at;
};

// A pair of texts hashed as one key (a link's note and target, a channel and a path).
struct TextPairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const noexcept {
    const std::size_t a = std::hash<std::string_view>{}(key.first);
    return a ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

struct LinkPairHash {
  std::size_t operator()(const records::LinkPair& pair) const noexcept {
    return TextPairHash{}({pair.from, pair.target});
  }
};

using ChannelAnswers = std::unordered_map<records::LinkPair, AtlasAnswer, LinkPairHash>;

struct AtlasLive : core::AtlasLiveContent {
  explicit AtlasLive(std::string id) : account(std::move(id)) {}

  std::string account;
  std::optional<records::AtlasContext> context;
  TextMap<ChannelAnswers> answers;  // by channel id
  std::map<records::AtlasScope, std::unique_ptr<ScopeCache>> scope_cache;
  std::map<std::string, AtlasSource, std::less<>> sources;  // by channel id, byte order
};

using AtlasMap = std::unordered_map<std::string, std::unique_ptr<core::AtlasLiveContent>>;

// The account's atlas in the locked map, or null when it has none.
AtlasLive* find_atlas(AtlasMap& map, std::string_view account);

// Adds an empty atlas for the account unless it has one; an existing one stays as it is.
void open_atlas(AtlasMap& map, std::string_view account);

// Empties the answers, drops the context and every built scope; the sources stay.
void atlas_forget_state(AtlasLive& live);

// Stores `context` in place of the present one and drops every built scope; answers and sources
// stay.
void atlas_replace_context(AtlasLive& live, records::AtlasContext context);

// Drops the assembled part of every built scope.
void drop_assembled_scopes(AtlasLive& live);

}  // namespace tavlen::atlas
