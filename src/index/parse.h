// The markdown note parser: one note's text in, its title, tags, wiki links and embeds (with byte
// positions), the body that full-text search indexes, and the frontmatter (the YAML block at the
// top) as compact, key-sorted JSON out. A pure function that never fails: malformed input only
// leaves parts of the result empty.
//
// Frontmatter is read only when its block is non-blank, at most 65,536 bytes, holds at most 32
// "&"/"*" characters, is exactly one YAML document, and nests at most 512 levels.
//
// Thread-safe: the compiled patterns are built once and then shared read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::index {

struct ParsedLink {
  std::string target;  // normalize_link_target of `text`; never empty
  std::string text;    // the inside of the brackets, trimmed, alias and heading included
  std::uint64_t position = 0;  // byte offset of the first "[" of "[[" in the whole note text
  bool embed = false;          // the byte right before "[[" is "!"

  friend bool operator==(const ParsedLink&, const ParsedLink&) = default;
};

struct ParsedNote {
  std::string title;              // frontmatter title, first level-one heading, or the fallback
  std::vector<std::string> tags;  // distinct, ascending UTF-8 byte order, case-sensitive
  std::vector<ParsedLink> links;  // frontmatter links by position, then body links in order
  std::string body;               // the text after the frontmatter block
  std::optional<std::string> frontmatter;  // compact JSON, keys sorted at every level
};

ParsedNote parse_note(std::string_view text, std::string_view fallback_title);

struct FrontmatterSplit {
  std::optional<std::string_view> yaml;  // the block between the delimiters
  std::string_view body;
};

// Cuts the frontmatter block off a note: it opens with "---\n" or "---\r\n" and closes at a line
// that starts with "---" followed by a line break or the end. Slices of `text`.
FrontmatterSplit split_frontmatter(std::string_view text);

// The text with control, format, separator and private-use characters removed, then trimmed.
std::string clean_title_text(std::string_view text);

// Trims `piece`, drops every leading "#", appends the rest unless empty.
void add_frontmatter_tag(std::set<std::string>& tags, std::string_view piece);

// The wiki links inside one frontmatter string value (no positions yet).
std::vector<ParsedLink> collect_wiki_links(std::string_view value);

}  // namespace tavlen::index
