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
    if (cut > 0 && target[cut - 1] == '\\') --cut;
    target = target.substr(0, cut);
  }
  std::size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  return base::trim_white_space(target);
}

std::string fold_link_key(std::string_view text) {
  if (base::is_ascii(text)) return base::ascii_lower(text);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString normal;
  if (U_SUCCESS(status)) normal = nfc->normalize(source, status);
  if (U_FAILURE(status)) normal = source;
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
  if (target.size() > 500 && base::count_scalars(target) > 500) return keys;
  std::string folded = strip_md(fold_link_key(normalize_link_target(target)));
  for (std::string_view part : split_slash(folded)) {
    std::string_view trimmed = base::trim_white_space(part);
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
        break;
      }
    }
  }
  return kept;
}

LinkScope local_link_scope() {
  LinkScope scope;
  scope.workspaces.emplace_back("", false);
  scope.listed_channels.emplace_back("");
  return scope;
}

// ---- Index ----

LinkIndex build_link_index(const std::vector<LinkNote>& notes) {
  LinkIndex index;
  index.notes = &notes;
  index.addresses.reserve(notes.size());
  index.former_addresses.reserve(notes.size());
  index.by_id.reserve(notes.size());
  index.by_name.reserve(notes.size());
  for (std::uint32_t p = 0; p < notes.size(); ++p) {
    const LinkNote& note = notes[p];
    index.by_id[note.id] = p;

    std::vector<std::string> address;
    address.push_back(segment_key(note.workspace_name));
    address.push_back(segment_key(note.channel_name));
    for (std::string_view part : split_slash(note.path)) address.push_back(segment_key(part));
    index.by_name[address.back()].push_back(p);
    index.addresses.push_back(std::move(address));

    if (note.title) index.by_title[fold_link_key(base::trim_white_space(*note.title))].push_back(p);

    std::vector<std::vector<std::string>> formers;
    for (const std::string& former : note.former_addresses) {
      std::vector<std::string> segments;
      for (std::string_view part : split_slash(former)) segments.push_back(segment_key(part));
      auto& positions = index.by_former_name[segments.back()];
      if (positions.empty() || positions.back() != p) positions.push_back(p);
      std::size_t first = former.find('/');
      if (first != std::string::npos) {
        std::size_t second = former.find('/', first + 1);
        std::string_view channel =
            std::string_view(former).substr(first + 1, second == std::string::npos
                                                           ? std::string::npos
                                                           : second - first - 1);
        index.channel_names[fold_link_key(channel)].emplace(note.workspace_id, note.channel_id);
      }
      formers.push_back(std::move(segments));
    }
    index.former_addresses.push_back(std::move(formers));

    index.workspace_names[fold_link_key(note.workspace_name)].insert(note.workspace_id);
    index.channel_names[fold_link_key(note.channel_name)].emplace(note.workspace_id,
                                                                  note.channel_id);
  }
  return index;
}

std::optional<std::size_t> find_note_by_id(const LinkIndex& index, std::string_view id) {
  auto found = index.by_id.find(std::string(id));
  if (found == index.by_id.end()) return std::nullopt;
  return found->second;
}

// ---- Resolution ----

namespace {

enum class Pass { SameChannel, SameWorkspace, OtherWorkspaces };

struct Candidate {
  std::uint32_t position;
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

bool ends_with_keys(const std::vector<std::string>& segments,
                    const std::vector<std::string>& keys) {
  if (segments.size() < keys.size()) return false;
  return std::equal(keys.begin(), keys.end(), segments.end() - keys.size());
}

struct Resolver {
  const LinkIndex& index;
  const LinkScope& scope;
  std::string_view source_workspace;
  std::string_view source_channel;
  bool open_only;
  std::vector<std::string> folded_exclusions;

  const LinkNote& note(std::uint32_t p) const { return (*index.notes)[p]; }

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

  bool admitted(std::uint32_t p, Pass pass, std::size_t n) const {
    const LinkNote& candidate = note(p);
    if (candidate.open) return true;
    if (pass == Pass::OtherWorkspaces || open_only) return false;
    const auto& address = index.addresses[p];
    std::size_t m = address.size();
    if (n > m) return false;
    for (std::size_t j = m - n; j + 1 < m; ++j) {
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
      std::string folded = fold_link_key(folder);
      for (const std::string& excluded : folded_exclusions) {
        if (folded.starts_with(excluded)) return false;
      }
    }
    return true;
  }

  std::vector<Candidate> gather(Pass pass, const std::vector<std::string>& keys) const {
    std::vector<Candidate> found;
    std::size_t n = keys.size();
    if (auto names = index.by_name.find(keys.back()); names != index.by_name.end()) {
      for (std::uint32_t p : names->second) {
        if (!belongs(p, pass)) continue;
        const auto& address = index.addresses[p];
        if (pass == Pass::OtherWorkspaces && (!note(p).open || address.size() > n + 1)) continue;
        if (!ends_with_keys(address, keys)) continue;
        if (!admitted(p, pass, n)) continue;
        found.push_back({p, address.size() == n + 2});
      }
    }
    if (!found.empty()) return found;

    if (n == 1) {
      if (auto titles = index.by_title.find(keys[0]); titles != index.by_title.end()) {
        for (std::uint32_t p : titles->second) {
          if (!belongs(p, pass)) continue;
          if (pass == Pass::OtherWorkspaces && !note(p).open) continue;
          if (!admitted(p, pass, 1)) continue;
          found.push_back({p, false});
        }
      }
      if (!found.empty()) return found;
    }

    if (auto formers = index.by_former_name.find(keys.back());
        formers != index.by_former_name.end()) {
      for (std::uint32_t p : formers->second) {
        if (!belongs(p, pass) || !note(p).open) continue;
        bool matched = false;
        bool exact = false;
        for (const auto& segments : index.former_addresses[p]) {
          if (pass == Pass::OtherWorkspaces && segments.size() > n + 1) continue;
          if (!ends_with_keys(segments, keys)) continue;
          matched = true;
          if (segments.size() == n + 2) exact = true;
        }
        if (matched) found.push_back({p, exact});
      }
    }
    return found;
  }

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
    answer.some_closed = ids.size() < positions.size();
    answer.ids = std::move(ids);
    return answer;
  }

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

  bool open_only = true;
  for (const auto& [id, flag] : scope.workspaces) {
    if (id == source_workspace_id) {
      open_only = flag;
      break;
    }
  }
  Resolver resolver{index, scope, source_workspace_id, source_channel_id, open_only, {}};
  for (const std::string& excluded : scope.excluded_folders) {
    resolver.folded_exclusions.push_back(fold_link_key(excluded));
  }

  std::vector<Pass> passes = {Pass::SameChannel, Pass::SameWorkspace};
  if (keys.size() >= 2 && resolver.names_other_workspace(keys.front())) {
    passes.push_back(Pass::OtherWorkspaces);
  }
  for (Pass pass : passes) {
    std::vector<Candidate> candidates = resolver.gather(pass, keys);
    if (!candidates.empty()) return resolver.decide(std::move(candidates));
  }
  return {};
}

}  // namespace tavlen::index
