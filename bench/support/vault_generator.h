// A deterministic generator of realistic vaults for benchmarks: the same shape and seed always give
// the same notes, byte for byte. Notes sit in a folder tree, most carry front matter (title, tags,
// dates, status, sometimes a link), headings, body text drawn from a Zipf-distributed vocabulary,
// inline #tags, and wiki-links among the notes (popular notes are linked more; a few links are
// broken, some carry aliases or headings, some are embeds of pictures).
//
// Pure and thread-compatible: no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavlen::bench {

struct VaultShape {
  std::size_t notes = 50'000;
  std::uint64_t seed = 20261215;
  std::size_t top_folders = 12;
  std::size_t vocabulary = 20'000;
  std::size_t tag_pool = 400;
  std::size_t mean_words = 350;      // body words per note, spread from 1/4 to 2x
  std::size_t mean_links = 6;        // wiki-links per note
  double broken_link_share = 0.05;   // links that name no note
  double frontmatter_share = 0.75;   // notes with a front matter block
  // When set, notes 1 .. hub_backlinks each end with one more link to note 0, by its full path,
  // so that one note has at least this many backlinks; 0 leaves every note as the shape makes it.
  std::size_t hub_backlinks = 0;
};

struct GeneratedNote {
  std::string path;  // relative, "/"-separated, ending in ".md"
  std::string title;
  std::string text;
};

std::vector<GeneratedNote> generate_vault(const VaultShape& shape);

// Writes every note below `root` (folders created); throws std::runtime_error on a failed write.
void write_vault(const std::filesystem::path& root, const std::vector<GeneratedNote>& notes);

}  // namespace tavlen::bench
