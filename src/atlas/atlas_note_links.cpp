#include "atlas/atlas_note_links.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "atlas/atlas_build.h"

namespace tavlen::atlas {

void atlas_note_links_changed(AtlasLive& live, std::string_view channel_id,
                              std::vector<index::NoteLinkTargets> changed) {
  auto source = live.sources.find(channel_id);
  if (source == live.sources.end()) return;
  source->second.targets.replace(*source->second.listing, changed);

  for (auto& [scope, cache] : live.scope_cache) {
    for (const auto& [id, targets] : changed) {
      const std::optional<std::size_t> position = index::find_note_by_id(cache->index, id);
      if (!position) continue;
      // The scope's copy of the new targets, which the links view.
      std::string& text = cache->link_texts.emplace_back();
      for (const std::string& target : targets) text.append(target);
      cache->added_link_text += text.size();
      std::vector<std::string_view> raw;
      raw.reserve(targets.size());
      std::size_t at = 0;
      for (const std::string& target : targets) {
        raw.push_back(std::string_view(text).substr(at, target.size()));
        at += target.size();
      }
      cache->links[*position].targets = atlas_resolve_targets(*cache, id, raw);
    }
    if (cache->added_link_text > std::max<std::size_t>(kAtlasLinkTextSlack, cache->link_texts.front().size())) {
      atlas_compact_link_texts(*cache);
    }
    cache->assembled.reset();
  }
}

void atlas_compact_link_texts(ScopeCache& cache) {
  std::size_t size = 0;
  for (const NoteLinks& note : cache.links) {
    for (const LinkTarget& link : note.targets) size += link.target.size();
  }
  std::string text;
  text.reserve(size);
  for (const NoteLinks& note : cache.links) {
    for (const LinkTarget& link : note.targets) text.append(link.target);
  }
  std::deque<std::string> texts;
  const std::string_view kept = texts.emplace_back(std::move(text));
  std::size_t at = 0;
  for (NoteLinks& note : cache.links) {
    for (LinkTarget& link : note.targets) {
      link.target = kept.substr(at, link.target.size());
      at += link.target.size();
    }
  }
  cache.link_texts = std::move(texts);
  cache.added_link_text = 0;
}

}  // namespace tavlen::atlas
