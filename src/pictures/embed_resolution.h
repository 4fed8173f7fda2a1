// Which file of a channel an embed target names: exactly one, several equal candidates, or none.
// Every resolution works on a fresh walk of the channel's folder (not the index); the name index
// built over a file list is then queried any number of times without touching the disk.
// Stateless; takes no lock; safe on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/bring_in_records.h"

namespace tavlen::pictures {

// NFC, then the full Unicode lower-case mapping; ASCII text is lower-cased byte by byte.
std::string match_key(std::string_view text);

// Every plain file below `root` as a "/"-joined relative path, in walk order (depth first, a
// folder's contents right after it). Ignored names (dot names included), names holding a backslash, links
// and what cannot be read are left out. Never fails.
std::vector<std::string> list_channel_files(const std::filesystem::path& root);

// An index over a list of relative paths; refers to the list, which must outlive it unchanged.
struct EmbedNameIndex {
  const std::vector<std::string>* files = nullptr;
  std::vector<std::string> keys;                                     // match_key of each path
  std::unordered_map<std::string_view, std::size_t> by_path;         // first position of each key
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_name;  // last segment -> positions
};

EmbedNameIndex build_embed_name_index(const std::vector<std::string>& files);

// The resolution of one target: trimmed of white space, leading "/" dropped, keyed; a key without
// "/" matches every file of that name; with "/", the whole path first, else every file whose key
// ends with "/" and the target's key. Pure.
records::EmbedResolution resolve_embed_target(const EmbedNameIndex& index, std::string_view target);

records::EmbedResolution resolve_one_embed(const std::filesystem::path& root, std::string_view target);
// One walk and one index for the whole list; one answer per target, in order.
std::vector<records::EmbedResolution> resolve_many_embeds(const std::filesystem::path& root,
                                                          const std::vector<std::string>& targets);

}  // namespace tavlen::pictures
