/*
 * Carries changed raw link targets into the channel's source and then into each built scope,
 * without building the scope anew. New texts go beside the old ones, links that outgrow their
 * place move to the end, and places given up are counted. Compaction rewrites both stores in note
 * order once the additions or the gaps weigh too much.
 */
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
      // Joined without separators and split again by size: "ab" and "cde" become "abcde", viewed
      // from 0 and 2. All are appended before the first view is taken, since growth may move the
      // text.
      for (const std::string& target : targets) text.append(target);
      cache->added_link_text += text.size();
      NoteLinks& links = cache->links[*position];
      // Compares with the present count, not with room held earlier. Going from 2 links to 5
      // leaves 2 places unused and takes 5 at the end; going from 5 to 2 stays put and leaves 3
      // unused.
      if (targets.size() > links.count) {
        cache->unused_link_targets += links.count;
        links.first = static_cast<std::uint32_t>(cache->link_targets.size());
        cache->link_targets.resize(cache->link_targets.size() + targets.size());
      } else {
        cache->unused_link_targets += links.count - targets.size();
      }
      links.count = static_cast<std::uint32_t>(targets.size());
      std::size_t at = 0;
      for (std::size_t k = 0; k < targets.size(); ++k) {
        const std::string_view raw = std::string_view(text).substr(at, targets[k].size());
        at += targets[k].size();
        cache->link_targets[links.first + k] = atlas_resolve_target(*cache, position, raw);
      }
    }
    if (cache->added_link_text > std::max<std::size_t>(kAtlasLinkTextSlack, cache->link_texts.front().size()) ||
        cache->unused_link_targets > std::max<std::size_t>(kAtlasLinkTextSlack, cache->link_targets.size() / 2)) {
      atlas_compact_links(*cache);
    }
    cache->assembled.reset();
  }
}

void atlas_compact_links(ScopeCache& cache) {
  std::size_t size = 0;
  std::size_t count = 0;
  for (std::size_t n = 0; n < cache.links.size(); ++n) {
    for (const LinkTarget& link : atlas_note_targets(cache, n)) size += link.target.size();
    count += cache.links[n].count;
  }
  std::string text;
  text.reserve(size);
  std::vector<LinkTarget> targets;
  targets.reserve(count);
  for (std::size_t n = 0; n < cache.links.size(); ++n) {
    for (const LinkTarget& link : atlas_note_targets(cache, n)) text.append(link.target);
  }
  std::deque<std::string> texts;
  // Views are taken only once the text sits in the deque; moving the deque afterwards leaves its
  // string in place, so they stay valid. The old texts must last through this loop, as the links
  // being copied still view them.
  const std::string_view kept = texts.emplace_back(std::move(text));
  std::size_t at = 0;
  for (std::size_t n = 0; n < cache.links.size(); ++n) {
    const std::uint32_t first = static_cast<std::uint32_t>(targets.size());
    for (const LinkTarget& link : atlas_note_targets(cache, n)) {
      LinkTarget& moved = targets.emplace_back(link);
      moved.target = kept.substr(at, link.target.size());
      at += link.target.size();
    }
    cache.links[n].first = first;
  }
  cache.link_targets = std::move(targets);
  cache.unused_link_targets = 0;
  cache.link_texts = std::move(texts);
  cache.added_link_text = 0;
}

}  // namespace tavlen::atlas
