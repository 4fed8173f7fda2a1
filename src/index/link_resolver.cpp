/*
 * Turns link targets and note addresses into folded keys and matches the two from the end
 * backwards. build_link_index numbers each distinct key and stores addresses as runs of numbers,
 * with lists that lead from a final name, a title or a former name to note positions. resolve_link
 * then looks up a target's keys, collects candidates from the source channel, its workspace and,
 * when the target names one, other workspaces, and stops at the first group that has any. The
 * index keeps a pointer to the note list, so the positions hold only while that list stays
 * unchanged.
 */
#include "index/link_resolver.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/md_extension.h"
#include "base/unicode_text.h"

namespace tavlen::index {

// ---- Keys ----

std::string_view normalize_link_target(std::string_view target) {
  std::size_t bar = target.find('|');
  if (bar != std::string_view::npos) {
    std::size_t cut = bar;
    // For "a\|b" the bar is at 2 and the cut moves back to 1, which leaves "a" without the
    // escaping backslash.
    if (cut > 0 && target[cut - 1] == '\\') --cut;
    target = target.substr(0, cut);
  }
  std::size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  return base::trim_white_space(target);
}

std::string fold_link_key(std::string_view text) {
  // ASCII text is already in NFC and only A-Z change case, so this shortcut gives the same key as
  // the ICU path below.
  if (base::is_ascii(text)) return base::ascii_lower(text);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString normal;
  if (U_SUCCESS(status)) normal = nfc->normalize(source, status);
  // When normalisation fails the key is still made from the unnormalised text, so the caller gets
  // a lower-cased key and no error.
  if (U_FAILURE(status)) normal = source;
  // The root locale keeps keys independent of the user's language; Turkish rules, for one, would
  // lower "I" to a dotless letter.
  normal.toLower(icu::Locale::getRoot());
  std::string out;
  normal.toUTF8String(out);
  return out;
}

namespace {

std::string strip_md(std::string folded) {
  if (base::has_md_extension(folded)) folded.resize(folded.size() - 3);
  return folded;
}

// Splits at "/" keeping empty parts.
std::vector<std::string_view> split_slash(std::string_view text) {
  // "a//b" gives "a", "" and "b", and an empty text gives one empty part. The result is therefore
  // never empty, which lets add_segments call back() unchecked.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

std::string segment_key(std::string_view part) { return strip_md(fold_link_key(part)); }

std::vector<std::string> link_lookup_keys(std::string_view target) {
  std::vector<std::string> keys;
  // A text of at most 500 bytes cannot hold more than 500 scalar values, so the count runs only on
  // longer ones.
  if (target.size() > 500 && base::count_scalars(target) > 500) return keys;
  // The extension comes off before the split, so only the last part loses it: "A.md/B.md" gives
  // "a.md" and "b".
  std::string folded = strip_md(fold_link_key(normalize_link_target(target)));
  for (std::string_view part : split_slash(folded)) {
    std::string_view trimmed = base::trim_white_space(part);
    // Dropping empty parts makes "/a//b" equal to "a/b", and a target of slashes and blanks yields
    // no keys, which resolve_link answers as Broken.
    if (!trimmed.empty()) keys.emplace_back(trimmed);
  }
  return keys;
}

std::string path_suffix_key(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return segment_key(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> note_lookup_keys(const LinkNote& note) {
  std::vector<std::string> keys;
  keys.reserve(2 + note.former_addresses.size());
  keys.push_back(path_suffix_key(note.path));
  for (const std::string& former : note.former_addresses) keys.push_back(path_suffix_key(former));
  if (note.title) keys.push_back(fold_link_key(base::trim_white_space(*note.title)));
  return keys;
}

std::vector<LinkNote> notes_sharing_keys(std::vector<LinkNote> notes,
                                         const std::set<std::string, std::less<>>& keys) {
  std::vector<LinkNote> kept;
  for (LinkNote& note : notes) {
    for (const std::string& key : note_lookup_keys(note)) {
      if (keys.contains(key)) {
        kept.push_back(std::move(note));
        // The note has just been moved from; going on to a second matching key would add it again,
        // emptied.
        break;
      }
    }
  }
  return kept;
}

LinkScope local_link_scope() {
  LinkScope scope;
  // The empty ids match the empty workspace and channel ids that notes of a channel's own index
  // carry.
  scope.workspaces.emplace_back("", false);
  scope.listed_channels.emplace_back("");
  return scope;
}

// ---- Index ----

std::span<const std::uint32_t> KeyLists::of(std::uint32_t key) const {
  // `start` has one entry more than there are keys, so the last valid key is size - 2. Testing for
  // empty first keeps the subtraction from wrapping, and kUnknownLinkKey falls out of range and
  // gets an empty list.
  if (start.empty() || key >= start.size() - 1) return {};
  return std::span<const std::uint32_t>(items).subspan(start[key], start[key + 1] - start[key]);
}

namespace {

// Stands for a key text that the index does not hold. Numbers are handed out upwards from 0, so it
// equals no stored key and a comparison against it fails.
constexpr std::uint32_t kUnknownLinkKey = static_cast<std::uint32_t>(-1);

// (key, position) pairs gathered in note order, laid out as lists by key.
KeyLists link_key_lists(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                   std::size_t key_count) {
  KeyLists lists;
  // A counting sort in two passes. With two keys and the pairs (1,0), (0,1), (1,2), the counts
  // 0,1,2 add up to start = 0,1,3 and items become 1,0,2: key 0 has note 1, key 1 has notes 0 and
  // 2. Pairs are placed in input order, which keeps each list in note order.
  lists.start.assign(key_count + 1, 0);
  for (const auto& [key, p] : pairs) ++lists.start[key + 1];
  for (std::size_t k = 0; k < key_count; ++k) lists.start[k + 1] += lists.start[k];
  lists.items.resize(pairs.size());
  // A separate write cursor for each key, because `start` must keep the list boundaries.
  std::vector<std::uint32_t> next(lists.start.begin(), lists.start.end() - 1);
  for (const auto& [key, p] : pairs) lists.items[next[key]++] = p;
  return lists;
}

// Working state of one build. The three vectors collect (key number, note position) pairs, which
// become KeyLists only once the last key has its number.
struct LinkIndexBuilder {
  LinkIndex& index;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> titles;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> former_names;

  std::uint32_t number(std::string key) {
    // The size before insertion is the next free number; try_emplace ignores it when the key
    // exists, so equal folded texts share a number and the numbers run from 0 without gaps.
    const auto next = static_cast<std::uint32_t>(index.keys.size());
    return index.keys.try_emplace(std::move(key), next).first->second;
  }

  // Folder and channel parts repeat from note to note; their numbers are kept by raw text (views
  // of the notes, which outlive the build). A final part is mostly a name of its own.
  std::unordered_map<std::string_view, std::uint32_t> folders;

  // The keys of a text split at "/", appended to `out`.
  void add_segments(std::string_view text, std::vector<std::uint32_t>& out) {
    const std::vector<std::string_view> parts = split_slash(text);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      auto [at, added] = folders.try_emplace(parts[i], 0);
      if (added) at->second = number(segment_key(parts[i]));
      out.push_back(at->second);
    }
    // The last part skips the cache, and it adds one number even for an empty text, so callers may
    // take out.back() as the name key.
    out.push_back(number(segment_key(parts.back())));
  }
};

}  // namespace

LinkIndex build_link_index(const std::vector<LinkNote>& notes) {
  LinkIndex index;
  // Only the pointer is stored; by_id lookups and the resolver read the notes through it long
  // after the build.
  index.notes = &notes;
  index.address_start.reserve(notes.size() + 1);
  index.note_formers.reserve(notes.size() + 1);
  index.keys.reserve(notes.size());
  LinkIndexBuilder builder{index, {}, {}, {}, {}};
  builder.names.reserve(notes.size());
  // Consecutive notes mostly share their workspace and channel: their keys are reused.
  const LinkNote* previous = nullptr;
  // Placeholder only: the first note has no predecessor, so both keys are set before they are
  // first stored.
  std::uint32_t workspace_key = kUnknownLinkKey;
  std::uint32_t channel_key = kUnknownLinkKey;
  for (std::uint32_t p = 0; p < notes.size(); ++p) {
    const LinkNote& note = notes[p];

    if (!previous || previous->workspace_name != note.workspace_name) {
      workspace_key = builder.number(segment_key(note.workspace_name));
    }
    if (!previous || previous->channel_name != note.channel_name) {
      channel_key = builder.number(segment_key(note.channel_name));
    }
    // The keys above depend on the name alone, but the entries in workspace_names and
    // channel_names also carry ids. Two workspaces with one name share a key and still need an
    // entry each, hence the stricter comparison.
    const bool same_workspace = previous && previous->workspace_name == note.workspace_name &&
                                previous->workspace_id == note.workspace_id;
    const bool same_channel = previous && previous->channel_name == note.channel_name &&
                              previous->workspace_id == note.workspace_id &&
                              previous->channel_id == note.channel_id;

    // The start is noted before anything is appended. A first note in workspace "Work", channel
    // "Plans", with path "a/b.md" stores four keys (work, plans, a, b), so the next note starts at
    // 4.
    index.address_start.push_back(static_cast<std::uint32_t>(index.address_keys.size()));
    index.address_keys.push_back(workspace_key);
    index.address_keys.push_back(channel_key);
    builder.add_segments(note.path, index.address_keys);
    builder.names.emplace_back(index.address_keys.back(), p);

    if (note.title) {
      builder.titles.emplace_back(builder.number(fold_link_key(base::trim_white_space(*note.title))), p);
    }

    index.note_formers.push_back(static_cast<std::uint32_t>(index.former_start.size()));
    // Marks where this note's pairs begin, so the search below looks only at its own names. Two
    // former addresses ending in the same name list the note once; gather walks all its former
    // addresses from that one entry.
    const std::size_t first_former_name = builder.former_names.size();
    for (const std::string& former : note.former_addresses) {
      index.former_start.push_back(static_cast<std::uint32_t>(index.former_keys.size()));
      builder.add_segments(former, index.former_keys);
      const std::uint32_t name = index.former_keys.back();
      auto listed = std::find_if(builder.former_names.begin() + static_cast<std::ptrdiff_t>(first_former_name),
                                 builder.former_names.end(),
                                 [&](const auto& pair) { return pair.first == name; });
      if (listed == builder.former_names.end()) builder.former_names.emplace_back(name, p);
      // Takes the channel part out of the former address: in "Work/Old/a.md" the slashes are at 4
      // and 8, which gives "Old". It is filed under the note's current ids, so a target that
      // starts with the old channel name can still open the pass over other workspaces.
      std::size_t first = former.find('/');
      if (first != std::string::npos) {
        std::size_t second = former.find('/', first + 1);
        std::string_view channel =
            std::string_view(former).substr(first + 1, second == std::string::npos
                                                           ? std::string::npos
                                                           : second - first - 1);
        index.channel_names[fold_link_key(channel)].emplace(note.workspace_id, note.channel_id);
      }
    }

    if (!same_workspace) index.workspace_names[fold_link_key(note.workspace_name)].insert(note.workspace_id);
    if (!same_channel) {
      index.channel_names[fold_link_key(note.channel_name)].emplace(note.workspace_id, note.channel_id);
    }
    previous = &note;
  }
  index.by_id = base::PositionTable(notes.size(), [&](std::size_t p) -> std::string_view { return notes[p].id; });
  // Closing entries. The end of a run is read from the next start, so without them the last note
  // and the last former address would have no end.
  index.address_start.push_back(static_cast<std::uint32_t>(index.address_keys.size()));
  index.note_formers.push_back(static_cast<std::uint32_t>(index.former_start.size()));
  index.former_start.push_back(static_cast<std::uint32_t>(index.former_keys.size()));
  // The lists are sized by the number of keys, so they can be laid out only after the loop has
  // numbered them all.
  index.by_name = link_key_lists(builder.names, index.keys.size());
  index.by_title = link_key_lists(builder.titles, index.keys.size());
  index.by_former_name = link_key_lists(builder.former_names, index.keys.size());
  return index;
}

std::optional<std::size_t> find_note_by_id(const LinkIndex& index, std::string_view id) {
  if (index.notes == nullptr) return std::nullopt;
  return index.by_id.find(id, [&](std::size_t p) -> std::string_view { return (*index.notes)[p].id; });
}

// ---- Resolution ----

namespace {

// The rings of notes searched, nearest first; belongs keeps them disjoint, so a note is considered
// in one pass at most.
enum class Pass { SameChannel, SameWorkspace, OtherWorkspaces };

struct Candidate {
  std::uint32_t position;
  // True when the target spells the whole path below the channel, not just its tail.
  bool exact;
};

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool workspace_in_scope(const LinkScope& scope, std::string_view workspace_id) {
  for (const auto& [id, open_only] : scope.workspaces) {
    if (id == workspace_id) return true;
  }
  return false;
}

bool ends_with_keys(std::span<const std::uint32_t> segments,
                    const std::vector<std::uint32_t>& keys) {
  // Without this check the start of the comparison would lie before the first segment. Keys b,c
  // match the segments work,plans,a,b,c and not the segment c alone.
  if (segments.size() < keys.size()) return false;
  return std::equal(keys.begin(), keys.end(), segments.end() - keys.size());
}

struct Resolver {
  const LinkIndex& index;
  const LinkScope& scope;
  std::string_view source_workspace;
  std::string_view source_channel;
  bool open_only;
  // Folded on first need: only a closed candidate is checked against them.
  mutable std::optional<std::vector<std::string>> folded_exclusions;

  const LinkNote& note(std::uint32_t p) const { return (*index.notes)[p]; }

  std::span<const std::uint32_t> address(std::uint32_t p) const {
    return std::span<const std::uint32_t>(index.address_keys)
        .subspan(index.address_start[p], index.address_start[p + 1] - index.address_start[p]);
  }

  // `f` counts former addresses across all notes; a note's own range comes from note_formers.
  std::span<const std::uint32_t> former_address(std::uint32_t f) const {
    return std::span<const std::uint32_t>(index.former_keys)
        .subspan(index.former_start[f], index.former_start[f + 1] - index.former_start[f]);
  }

  const std::vector<std::string>& exclusions() const {
    if (!folded_exclusions) {
      folded_exclusions.emplace();
      for (const std::string& excluded : scope.excluded_folders) {
        folded_exclusions->push_back(fold_link_key(excluded));
      }
    }
    return *folded_exclusions;
  }

  bool belongs(std::uint32_t p, Pass pass) const {
    const LinkNote& n = note(p);
    switch (pass) {
      case Pass::SameChannel:
        return n.workspace_id == source_workspace && n.channel_id == source_channel;
      case Pass::SameWorkspace:
        return n.workspace_id == source_workspace && n.channel_id != source_channel;
      case Pass::OtherWorkspaces:
        return n.workspace_id != source_workspace && workspace_in_scope(scope, n.workspace_id);
    }
    return false;
  }

  // Decides whether a matching note may count as a candidate. An open note does at once. A closed
  // one must lie in the source workspace, that workspace must not be open-only, and each channel
  // or folder the target spells out must be allowed by the scope.
  bool admitted(std::uint32_t p, Pass pass, std::size_t n) const {
    const LinkNote& candidate = note(p);
    if (candidate.open) return true;
    if (pass == Pass::OtherWorkspaces || open_only) return false;
    std::size_t m = address(p).size();
    // Keeps m - n below from wrapping around.
    if (n > m) return false;
    // Visits the address positions the target names, except the final name. For the address
    // work,plans,a,b,c and the target "b/c", m is 5 and n is 2, so only j = 3 is checked, as the
    // folder "a/b/" behind the channel id. A one-key target names no folder and skips the loop.
    for (std::size_t j = m - n; j + 1 < m; ++j) {
      // Position 0 is the workspace, which has no rule of its own here; position 1 is the channel.
      if (j == 0) continue;
      if (j == 1) {
        if (!contains(scope.listed_channels, candidate.channel_id)) return false;
        continue;
      }
      // The folder at address position j: the first j - 1 parts of the note's path.
      std::string folder = candidate.channel_id + "/";
      std::size_t parts = 0;
      std::size_t start = 0;
      while (parts < j - 1) {
        std::size_t slash = candidate.path.find('/', start);
        if (slash == std::string::npos) break;
        folder.append(candidate.path, start, slash - start);
        folder += '/';
        start = slash + 1;
        ++parts;
      }
      // The channel id is folded along with the folders because the exclusions were folded whole
      // too.
      std::string folded = fold_link_key(folder);
      for (const std::string& excluded : exclusions()) {
        // The closing slash on both sides keeps the match to whole folder names: "id/a/" covers
        // "id/a/b/" but not "id/ab/".
        if (folded.starts_with(excluded)) return false;
      }
    }
    return true;
  }

  // Tries current names, then titles, then former names, and returns the first group that is not
  // empty, so a former name cannot compete with a current one. `keys` must not be empty.
  std::vector<Candidate> gather(Pass pass, const std::vector<std::uint32_t>& keys) const {
    std::vector<Candidate> found;
    std::size_t n = keys.size();
    for (std::uint32_t p : index.by_name.of(keys.back())) {
      if (!belongs(p, pass)) continue;
      const std::span<const std::uint32_t> segments = address(p);
      // In another workspace the target may leave out the workspace but nothing after it. The
      // address work,plans,a,b has 4 segments: "plans/a/b" (n = 3) passes, "a/b" (n = 2) does not,
      // since 4 > 3.
      if (pass == Pass::OtherWorkspaces && (!note(p).open || segments.size() > n + 1)) continue;
      if (!ends_with_keys(segments, keys)) continue;
      if (!admitted(p, pass, n)) continue;
      // The 2 stands for workspace and channel: path "a/b.md" has 4 segments, so "a/b" is exact
      // and "b" is not.
      found.push_back({p, segments.size() == n + 2});
    }
    if (!found.empty()) return found;

    // A title is one key that is not split at "/", so only a target of a single key can name it.
    if (n == 1) {
      for (std::uint32_t p : index.by_title.of(keys[0])) {
        if (!belongs(p, pass)) continue;
        if (pass == Pass::OtherWorkspaces && !note(p).open) continue;
        if (!admitted(p, pass, 1)) continue;
        found.push_back({p, false});
      }
      if (!found.empty()) return found;
    }

    for (std::uint32_t p : index.by_former_name.of(keys.back())) {
      if (!belongs(p, pass) || !note(p).open) continue;
      bool matched = false;
      bool exact = false;
      // The walk does not end at the first match, because a later former address may be the exact
      // one.
      for (std::uint32_t f = index.note_formers[p]; f < index.note_formers[p + 1]; ++f) {
        const std::span<const std::uint32_t> segments = former_address(f);
        if (pass == Pass::OtherWorkspaces && segments.size() > n + 1) continue;
        if (!ends_with_keys(segments, keys)) continue;
        matched = true;
        if (segments.size() == n + 2) exact = true;
      }
      if (matched) found.push_back({p, exact});
    }
    return found;
  }

  // Expects at least one candidate; an empty list would come out as Closed. Exact matches push out
  // the others: for target "b", a note at "b.md" wins over "a/b.md" in the same channel, and no
  // ambiguity is reported.
  LinkResolution decide(std::vector<Candidate> candidates) const {
    bool any_exact = std::any_of(candidates.begin(), candidates.end(),
                                 [](const Candidate& c) { return c.exact; });
    std::vector<std::uint32_t> positions;
    for (const Candidate& c : candidates) {
      if (!any_exact || c.exact) positions.push_back(c.position);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<std::string> ids;
    for (std::uint32_t p : positions) {
      if (note(p).open) ids.push_back(note(p).id);
    }
    LinkResolution answer;
    if (positions.size() == 1) {
      if (ids.empty()) {
        answer.kind = LinkResolution::Kind::Closed;
      } else {
        answer.kind = LinkResolution::Kind::Note;
        answer.id = std::move(ids.front());
      }
      return answer;
    }
    if (ids.empty()) {
      answer.kind = LinkResolution::Kind::Closed;
      return answer;
    }
    answer.kind = LinkResolution::Kind::Ambiguous;
    // Two candidates with one of them open stay Ambiguous, with a single id and some_closed set;
    // the open one is not picked silently.
    answer.some_closed = ids.size() < positions.size();
    answer.ids = std::move(ids);
    return answer;
  }

  // Tells whether the target's first key is the name of another workspace in scope, or of a listed
  // channel there. Only then does resolve_link look beyond the source workspace.
  bool names_other_workspace(const std::string& first_key) const {
    if (auto names = index.workspace_names.find(first_key); names != index.workspace_names.end()) {
      for (const std::string& workspace : names->second) {
        if (workspace != source_workspace && workspace_in_scope(scope, workspace)) return true;
      }
    }
    if (auto channels = index.channel_names.find(first_key); channels != index.channel_names.end()) {
      for (const auto& [workspace, channel] : channels->second) {
        if (workspace != source_workspace && workspace_in_scope(scope, workspace) &&
            contains(scope.listed_channels, channel)) {
          return true;
        }
      }
    }
    return false;
  }
};

}  // namespace

LinkResolution resolve_link(const LinkIndex& index, const LinkScope& scope,
                            std::string_view source_workspace_id,
                            std::string_view source_channel_id, std::string_view target) {
  std::vector<std::string> keys = link_lookup_keys(target);
  if (keys.empty() || !index.notes) return {};
  // Every candidate list is found by the final key: a key the index lacks reaches no note.
  std::vector<std::uint32_t> numbers;
  numbers.reserve(keys.size());
  for (const std::string& key : keys) {
    auto found = index.keys.find(key);
    // An unknown folder key keeps its place so that the key count stays right; it then makes every
    // address comparison fail.
    numbers.push_back(found == index.keys.end() ? kUnknownLinkKey : found->second);
  }
  if (numbers.back() == kUnknownLinkKey) return {};

  // A source workspace that the scope does not list counts as open-only, the stricter setting.
  bool open_only = true;
  for (const auto& [id, flag] : scope.workspaces) {
    if (id == source_workspace_id) {
      open_only = flag;
      break;
    }
  }
  Resolver resolver{index, scope, source_workspace_id, source_channel_id, open_only, std::nullopt};

  std::vector<Pass> passes = {Pass::SameChannel, Pass::SameWorkspace};
  if (keys.size() >= 2 && resolver.names_other_workspace(keys.front())) {
    passes.push_back(Pass::OtherWorkspaces);
  }
  for (Pass pass : passes) {
    std::vector<Candidate> candidates = resolver.gather(pass, numbers);
    // The first pass with candidates settles the answer, even if that is Closed or Ambiguous; a
    // farther pass is not tried for a better one.
    if (!candidates.empty()) return resolver.decide(std::move(candidates));
  }
  return {};
}

}  // namespace tavlen::index
