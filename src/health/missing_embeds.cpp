/*
 * Finds embeds in notes that point at nothing in the channel. Lookup sets are built once from the
 * inventory; then each note's text has its code blanked, its wiki embeds and image links gathered
 * as candidates, and the distinct candidates looked up. Wiki embeds of attachments go through the
 * shared embed resolver, which can also call a name ambiguous. Other targets are tried as a path,
 * then as a bare file or note name, and are reported when nothing matches.
 */
#include "health/missing_embeds.h"

#include <unordered_set>

#include "base/unicode_text.h"
#include "health/vault_check_steps.h"
#include "index/link_resolver.h"
#include "index/text_pattern.h"
#include "index/upsert.h"
#include "platform/utf8.h"

namespace tavlen::health {

namespace {

constexpr std::int64_t kJudgedLimit = 2'097'152;

std::string_view last_segment(std::string_view key) {
  std::size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

std::string_view slice(std::string_view text, index::Span span) {
  return text.substr(span.start, span.end - span.start);
}

std::string blank_code(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  index::Matches matches(index::code_span_pattern(), text);
  index::Span whole{}, group{};
  std::size_t at = 0;
  while (matches.next(whole, group)) {
    out.append(text.substr(at, whole.start - at));
    // One space stands in for each code span, so the text on its two sides can't join into an
    // embed that wasn't written. Offsets found later belong to the blanked text, not to the note.
    out.push_back(' ');
    at = whole.end;
  }
  out.append(text.substr(at));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes byte by byte: "caf%C3%A9" becomes "café". An incomplete or non-hex escape is copied as
// it stands, and if the decoded bytes aren't valid UTF-8, as with "%FF", the whole text comes back
// undecoded.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      char a = text[i + 1];
      char b = text[i + 2];
      int hi = hex_value(a);
      int lo = hex_value(b);
      // Two hex digits, or "+" and one hex digit, read as a signed hexadecimal number.
      if (lo >= 0 && (hi >= 0 || a == '+')) {
        out.push_back(static_cast<char>(hi >= 0 ? hi * 16 + lo : lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return platform::is_valid_utf8(out) ? out : std::string(text);
}

// The target of an image link's parentheses, or none.
std::optional<std::string> cut_image_target(std::string_view raw) {
  // A title after the target is dropped: pic.png "Cat" gives pic.png, while <my pic.png> keeps its
  // space. Without a closing > the rest of the text is taken.
  std::string_view t = base::trim_white_space(raw);
  if (t.starts_with('<')) {
    t.remove_prefix(1);
    t = t.substr(0, t.find('>'));
  } else {
    // The first word: up to the first white-space character.
    std::size_t i = 0;
    while (i < t.size()) {
      std::size_t start = i;
      char32_t c = base::next_code_point(t, i);
      std::string one;
      base::append_code_point(one, c);
      if (base::trim_white_space(one).empty()) {
        // next_code_point has moved i past the white space; going back keeps it out of the word.
        i = start;
        break;
      }
    }
    t = t.substr(0, i);
  }
  t = base::trim_white_space(t);
  if (t.empty()) return std::nullopt;
  std::string target = t.find('%') == std::string_view::npos ? std::string(t) : percent_decoded(t);
  // Tested after decoding, so "%23top" becomes "#top" and is dropped like a plain fragment.
  // Targets with a scheme don't name files of the channel.
  if (target.empty() || target.starts_with('#') || target.find("://") != std::string::npos ||
      target.starts_with("data:") || target.starts_with("mailto:")) {
    return std::nullopt;
  }
  return target;
}

// Removes the ending as often as it occurs: "plan.md.md" gives "plan".
std::string strip_md(std::string_view key) {
  while (key.ends_with(".md")) key.remove_suffix(3);
  return std::string(key);
}

std::string code_target(std::string_view target) { return "`" + std::string(target) + "`"; }

}  // namespace

std::vector<std::string> collect_wiki_embed_targets(std::string_view text) {
  std::vector<std::string> out;
  index::Matches matches(wiki_embed_regex(), text);
  index::Span whole{}, group{};
  while (matches.next(whole, group)) {
    std::string_view target = index::normalize_link_target(base::trim_white_space(slice(text, group)));
    if (!target.empty()) out.emplace_back(target);
  }
  return out;
}

// "a/./b/../c" keeps a, drops ".", adds and removes b, and gives "a/c". A ".." with nothing before
// it is ignored, so "../x" gives "x" and the result can't climb above the root.
std::string normalize_rel_path(std::string_view text) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('/', start);
    std::string_view segment = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  for (std::string_view segment : kept) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

CheckResult check_missing_embeds(const VaultInventory& inventory, const std::vector<MarkdownRead>& reads) {
  std::vector<std::string> files;
  files.reserve(inventory.notes.size() + inventory.attachments.size() + inventory.other_files.size());
  for (const auto* list : {&inventory.notes, &inventory.attachments, &inventory.other_files}) {
    for (const InventoryFile& file : *list) files.push_back(file.path);
  }
  EmbedNameIndex name_index = build_embed_name_index(files);
  // These views point into name_index.keys, which must stay unchanged while the sets are in use.
  std::unordered_set<std::string_view> file_keys(name_index.keys.begin(), name_index.keys.end());
  std::unordered_set<std::string_view> file_names;
  for (const std::string& key : name_index.keys) file_names.insert(last_segment(key));
  // A note can be embedded by its file name without .md or by its title; both are folded, as the
  // targets are before lookup.
  std::unordered_set<std::string> note_names;
  for (const index::NoteRow& row : inventory.note_rows) {
    note_names.insert(strip_md(last_segment(index::fold_link_key(row.path))));
    if (!row.title.empty()) note_names.insert(index::fold_link_key(row.title));
  }

  std::vector<CheckItem> findings;
  for (const MarkdownRead& read : reads) {
    if (!read.is_note || !read.text || read.size > kJudgedLimit) continue;
    std::string blanked = blank_code(*read.text);
    std::vector<std::string> candidates = collect_wiki_embed_targets(blanked);
    // Remembers which candidates came from wiki embeds before image links join the list. An image
    // link with the same target is then judged as a wiki embed.
    std::unordered_set<std::string> wiki(candidates.begin(), candidates.end());
    index::Matches images(markdown_embed_regex(), blanked);
    index::Span whole{}, group{};
    while (images.next(whole, group)) {
      if (auto target = cut_image_target(slice(blanked, group))) candidates.push_back(std::move(*target));
    }
    std::string note_key = index::fold_link_key(read.path);
    std::size_t slash = note_key.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : note_key.substr(0, slash);

    std::unordered_set<std::string> seen;
    for (const std::string& t : candidates) {
      // A target is judged once per note, by its exact spelling.
      if (!seen.insert(t).second) continue;
      auto report = [&](std::string detail) {
        findings.push_back(CheckItem{read.path, std::nullopt, std::move(detail), std::nullopt});
      };
      if (wiki.contains(t) && index::is_attachment_extension(t)) {
        records::EmbedResolution found = resolve_embed_target(name_index, t);
        if (std::holds_alternative<records::EmbedAmbiguous>(found)) {
          report(code_target(t) + " (more than one file has this name)");
        } else if (std::holds_alternative<records::EmbedMissing>(found)) {
          report(code_target(t));
        }
        continue;
      }
      std::string k = index::fold_link_key(t);
      std::string last(last_segment(k));
      // In notes/day.md the target ../img/a.png is joined to notes/../img/a.png and looked up as
      // img/a.png. Next come the path from the root, the attachments folder and the file name in
      // any folder. Note names count when the last part has no dot.
      bool found = file_keys.contains(normalize_rel_path(folder.empty() ? k : folder + "/" + k)) ||
                   file_keys.contains(normalize_rel_path(k)) || file_keys.contains("attachments/" + last) ||
                   file_names.contains(last) ||
                   (last.find('.') == std::string::npos && note_names.contains(last));
      if (!found) report(code_target(t));
    }
  }
  return finish_check_result("missing-embeds", std::move(findings));
}

}  // namespace tavlen::health
