/*
 * Turns a note's text into its title, tags, links, body and frontmatter JSON. parse_note makes
 * sure the text is valid UTF-8 and hands it to parse_valid, which splits off the YAML block, reads
 * it under size and nesting limits, takes tags, title and links from it, and then scans the body
 * for more. Frontmatter that cannot be read is no error: it adds nothing, and its block still
 * stays out of the body. Link positions are byte offsets into the whole text, so the steps that
 * mask or cut text must keep offsets intact.
 */
#include "index/parse.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

#include "base/unicode_text.h"
#include "index/link_resolver.h"
#include "index/text_pattern.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/utf8.h"

namespace tavlen::index {

namespace {

// ---- Patterns ----

const Pattern& wiki_link_pattern() {
  // The inner text is 1 to 1000 characters on one line and holds no bracket, so "[[a]b]]" is no
  // link. The pattern is built on first use and then kept.
  static const Pattern pattern(R"(\[\[([^\[\]\n]{1,1000})\]\])");
  return pattern;
}
const Pattern& control_pattern() {
  // Tabs and line breaks are in Cc, so clean_title_text removes them as well, without putting a
  // space in their place.
  static const Pattern pattern(R"([\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Co}])");
  return pattern;
}
const Pattern& heading_pattern() {
  // Matches level one headings only: "## Plan" fails because white space must follow the first
  // "#". The lazy group leaves trailing blanks out, so "# Plan  " gives "Plan".
  static const Pattern pattern(R"((?m)^#\s+(.+?)\s*$)");
  return pattern;
}
const Pattern& tag_pattern() {
  // A tag needs something other than digits: "#2024" is none, "#2024-plan" is one. The "#" may not
  // follow a letter, number, "_" or "/", so "a#b" is none. The group starts right after the "#",
  // which parse_valid relies on to find it.
  static const Pattern pattern(R"((?:^|[^\p{L}\p{N}_/])#(\d*[\p{L}_/-][\p{L}\p{N}_/-]*))");
  return pattern;
}

std::string_view slice(std::string_view text, Span span) {
  return text.substr(span.start, span.end - span.start);
}

// ---- Frontmatter as JSON ----

constexpr std::size_t kMaxYamlBytes = 65'536;
// Counts each "&" and "*" byte of the block, including those inside ordinary text, so 33 asterisks
// are enough to refuse it.
constexpr std::size_t kMaxAnchorMarks = 32;
constexpr std::size_t kMaxNesting = 512;
constexpr std::size_t kMaxNodes = 200'000;  // bounds what aliases can expand to

// False when nothing is left after `from`, so a lone "-" does not pass as an integer.
bool all_of_chars(std::string_view text, std::size_t from, const char* allowed) {
  if (from >= text.size()) return false;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (!std::strchr(allowed, text[i])) return false;
  }
  return true;
}

// A plain scalar resolved by the YAML core schema: null, booleans, integers (decimal, 0x, 0o),
// floats (with .inf and .nan), otherwise text.
json::Value resolve_plain_scalar(const std::string& text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return json::Value();
  }
  if (text == "true" || text == "True" || text == "TRUE") return json::Value(true);
  if (text == "false" || text == "False" || text == "FALSE") return json::Value(false);

  std::size_t sign = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool negative = text[0] == '-';
  if (all_of_chars(text, sign, "0123456789")) {
    std::string_view digits(text.data() + sign, text.size() - sign);
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Unsigned values up to 18446744073709551615 stay exact integers; from_chars reports anything
    // larger as out of range and the value becomes a double below.
    if (error == std::errc() && end == digits.data() + digits.size()) {
      if (!negative) return json::Value(magnitude);
      if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        // Subtracting in unsigned arithmetic lets "-9223372036854775808" through, whose magnitude
        // is one more than a signed 64-bit integer can hold.
        return json::Value(static_cast<std::int64_t>(0 - magnitude));
      }
    }
    return json::Value(std::strtod(text.c_str(), nullptr));
  }
  // The prefix must come first, without a sign: "0x1F" is 31 and "0o17" is 15, but "-0x1F" reaches
  // the end of the function as text. So does a value too large for 64 bits.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o')) {
    bool hex = text[1] == 'x';
    if (all_of_chars(text, 2, hex ? "0123456789abcdefABCDEF" : "01234567")) {
      std::uint64_t value = 0;
      auto [end, error] =
          std::from_chars(text.data() + 2, text.data() + text.size(), value, hex ? 16 : 8);
      if (error == std::errc() && end == text.data() + text.size()) return json::Value(value);
    }
  }
  std::string_view rest(text.data() + sign, text.size() - sign);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF") {
    return json::Value(negative ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity());
  }
  // Compared with the sign still on, unlike infinity, so "-.nan" stays text.
  if (text == ".nan" || text == ".NaN" || text == ".NAN") {
    return json::Value(std::numeric_limits<double>::quiet_NaN());
  }
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  std::size_t i = 0;
  // The shape is checked by hand because strtod accepts more than the schema, such as "inf" or a
  // number followed by other text. "1." and ".5" pass; ".", "1e" and "1.2.3" stay text.
  std::size_t int_digits = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return json::Value(text);
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return json::Value(text);
  }
  if (i != rest.size()) return json::Value(text);
  return json::Value(std::strtod(text.c_str(), nullptr));
}

// yaml-cpp gives quoted scalars the tag "!", so '42' in quotes stays the text "42" while a plain
// 42 becomes a number.
json::Value scalar_value(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return json::Value(node.Scalar());
  return resolve_plain_scalar(node.Scalar());
}

// JSON keys must be text, so a list or map used as a key is written out as one line of flow YAML.
// Scalar keys are not resolved: the key 1 becomes "1".
std::string key_text(const YAML::Node& key) {
  if (key.IsScalar()) return key.Scalar();
  if (key.IsNull()) return "null";
  YAML::Emitter out;
  out << YAML::Flow << key;
  return out.c_str();
}

// Converts a document to JSON with an explicit stack (no recursion on outside input). Fails on
// nesting deeper than kMaxNesting or more than kMaxNodes nodes, as aliases may point back up.
std::optional<json::Value> yaml_to_json(const YAML::Node& root) {
  // A container being converted: its node, the JSON built so far, the next child to visit, and the
  // key under which the parent will store the result.
  struct Frame {
    YAML::Node node;
    json::Value value;
    YAML::const_iterator next;
    std::string pending_key;
  };
  std::size_t nodes = 0;
  // Nothing means that the node is a list or map and needs a frame of its own.
  auto leaf = [](const YAML::Node& node) -> std::optional<json::Value> {
    if (node.IsNull() || !node.IsDefined()) return json::Value();
    if (node.IsScalar()) return scalar_value(node);
    return std::nullopt;
  };
  if (auto simple = leaf(root)) return simple;

  std::vector<Frame> stack;
  auto open = [&](const YAML::Node& node) {
    Frame frame{node, node.IsMap() ? json::Value::object() : json::Value::array(), {}, {}};
    frame.next = frame.node.begin();
    stack.push_back(std::move(frame));
  };
  open(root);
  json::Value result;
  while (!stack.empty()) {
    // Each turn costs one and each child one more, so a list of n scalars costs 2n + 1 and can
    // hold at most 99,999 of them. A node reached through several aliases is charged every time.
    if (++nodes > kMaxNodes) return std::nullopt;
    Frame& top = stack.back();
    if (top.next == top.node.end()) {
      // The value and key are moved out first, because pop_back destroys the frame that `top`
      // refers to.
      json::Value done = std::move(top.value);
      std::string key = std::move(top.pending_key);
      stack.pop_back();
      if (stack.empty()) {
        result = std::move(done);
        break;
      }
      Frame& parent = stack.back();
      if (parent.value.is_object()) {
        parent.value.set(key, std::move(done));
      } else {
        parent.value.push_back(std::move(done));
      }
      continue;
    }
    // Node's assignment writes through to the node it refers to; reset() only rebinds.
    YAML::Node child;
    std::string key;
    bool in_map = top.node.IsMap();
    if (in_map) {
      key = key_text(top.next->first);
      child.reset(top.next->second);
    } else {
      child.reset(static_cast<const YAML::Node&>(*top.next));
    }
    // Advance before open(), whose push_back may move the frames and leave `top` dangling. The
    // frame then resumes at the following child once this one is closed.
    ++top.next;
    if (++nodes > kMaxNodes) return std::nullopt;
    if (auto simple = leaf(child)) {
      if (in_map) top.value.set(key, std::move(*simple)); else top.value.push_back(std::move(*simple));
      continue;
    }
    // An alias to one of its own ancestors would descend without end; this stops it when a 513th
    // level would open.
    if (stack.size() >= kMaxNesting) return std::nullopt;
    open(child);
    // Only used when the parent is a map; for the root and for list items the key stays empty.
    stack.back().pending_key = std::move(key);
  }
  return result;
}

// Counts the block's documents, stopping at two. The library's own LoadAll is not used: on some
// malformed input (a block that starts with ",") its parser reports new documents without end.
class DocumentCounter : public YAML::EventHandler {
 public:
  // The callbacks do nothing, since the return value of HandleNextDocument alone tells whether
  // there was another document.
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// Answers 0, 1 or 2, where 2 stands for two or more. Malformed YAML throws out of here, and
// read_frontmatter catches it.
std::size_t count_documents(std::string_view yaml) {
  std::istringstream stream{std::string(yaml)};
  YAML::Parser parser(stream);
  DocumentCounter counter;
  std::size_t documents = 0;
  while (documents < 2 && parser.HandleNextDocument(counter)) ++documents;
  return documents;
}

// Reads the block as exactly one YAML document. Nothing when a guard refuses it or it cannot be
// read.
std::optional<json::Value> read_frontmatter(std::string_view yaml) {
  // The cheap checks on size and marks come before any parsing, so a refused block never reaches
  // the YAML library.
  if (base::trim_white_space(yaml).empty() || yaml.size() > kMaxYamlBytes) return std::nullopt;
  std::size_t marks = static_cast<std::size_t>(std::count(yaml.begin(), yaml.end(), '&') +
                                               std::count(yaml.begin(), yaml.end(), '*'));
  if (marks > kMaxAnchorMarks) return std::nullopt;
  try {
    // YAML::Load reads just the first document, so without this check the rest of a block with
    // several would be dropped silently.
    if (count_documents(yaml) != 1) return std::nullopt;
    return yaml_to_json(YAML::Load(std::string(yaml)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- Links ----

void find_wiki_links(std::string_view subject, std::vector<ParsedLink>& out,
                     std::string_view unmasked, std::size_t base) {
  // `subject` and `unmasked` must be equally long, as the same span is cut from both. `base` is
  // where the subject starts in the text that positions refer to.
  Matches matches(wiki_link_pattern(), subject);
  Span whole{}, group{};
  while (matches.next(whole, group)) {
    // With "[[a `b` c]]" the masked copy has blanks where the code was, so the two slices differ
    // and the link is skipped. A link wholly inside code is blanked out and never matches.
    if (slice(subject, whole) != slice(unmasked, whole)) continue;  // touches code
    std::string_view text = base::trim_white_space(slice(subject, group));
    std::string_view target = normalize_link_target(text);
    if (target.empty()) continue;
    ParsedLink link;
    link.target = std::string(target);
    link.text = std::string(text);
    // An embed has its "!" directly before the brackets; the start check keeps the lookup inside
    // the text.
    link.embed = whole.start > 0 && subject[whole.start - 1] == '!';
    link.position = base + whole.start;
    out.push_back(std::move(link));
  }
}

// Looks at a string or at the strings directly in a list. Deeper lists and maps are passed over.
// The results are views, so `value` must outlive them.
void collect_frontmatter_strings(const json::Value& value, std::vector<std::string_view>& out) {
  if (auto text = value.as_string()) {
    out.push_back(*text);
  } else if (const json::Value::Array* items = value.as_array()) {
    for (const json::Value& item : *items) {
      if (auto text = item.as_string()) out.push_back(*text);
    }
  }
}

// Parsed values carry no offsets, so each link is searched for again in the raw YAML. `object`
// must be a JSON object, since it is dereferenced unchecked, and `yaml_offset` is where the block
// starts in the note.
std::vector<ParsedLink> frontmatter_links(const json::Value& object, std::string_view yaml,
                                          std::size_t yaml_offset) {
  // Key order also decides which of several equal links claims the first occurrence in the YAML.
  std::vector<const json::Member*> members;
  for (const json::Member& member : *object.as_object()) members.push_back(&member);
  // Keys are distinct in a Value, so a plain sort is stable enough.
  std::sort(members.begin(), members.end(),
            [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  std::vector<ParsedLink> links;
  // Occurrences already given to a link. If "[[A]]" stands at 8 and 22 and the block starts at 4,
  // two such links get positions 12 and 26 instead of sharing 12.
  std::set<std::size_t> taken;
  for (const json::Member* member : members) {
    std::vector<std::string_view> strings;
    collect_frontmatter_strings(member->value, strings);
    for (std::string_view text : strings) {
      for (ParsedLink& link : collect_wiki_links(text)) {
        std::string needle = "[[" + link.text + "]]";
        // Stays 0 when no free occurrence is spelled like the parsed text, for example after
        // escapes in a quoted string; the link then gets the start of the block.
        std::size_t offset = 0;
        for (std::size_t at = yaml.find(needle); at != std::string_view::npos;
             at = yaml.find(needle, at + 1)) {
          if (taken.insert(at).second) {
            offset = at;
            break;
          }
        }
        link.position = yaml_offset + offset;
        links.push_back(std::move(link));
      }
    }
  }
  // By position; equal positions keep their walk order.
  std::vector<std::size_t> order(links.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return links[a].position != links[b].position ? links[a].position < links[b].position : a < b;
  });
  std::vector<ParsedLink> sorted;
  sorted.reserve(links.size());
  for (std::size_t i : order) sorted.push_back(std::move(links[i]));
  return sorted;
}

// Blanks code spans byte for byte and keeps line breaks, so an offset in the copy means the same
// place in the body.
std::string masked_copy(std::string_view body) {
  std::string masked(body);
  Matches matches(code_span_pattern(), body);
  Span whole{}, group{};
  while (matches.next(whole, group)) {
    for (std::size_t i = whole.start; i < whole.end; ++i) {
      if (masked[i] != '\n') masked[i] = ' ';
    }
  }
  return masked;
}

// Both arguments must already be valid UTF-8; parse_note sees to that.
ParsedNote parse_valid(std::string_view text, std::string_view fallback_title) {
  ParsedNote note;
  FrontmatterSplit split = split_frontmatter(text);
  std::string_view body = split.body;
  std::set<std::string> tags;
  std::optional<json::Value> frontmatter;
  // The length of the opening fence line, 4 bytes or 5 with a carriage return, matching
  // split_frontmatter. It only matters when a block was found.
  std::size_t yaml_offset = text.starts_with("---\r\n") ? 5 : 4;
  if (split.yaml) frontmatter = read_frontmatter(*split.yaml);

  std::optional<std::string> frontmatter_title;
  if (frontmatter) {
    note.frontmatter = json::write_canonical(*frontmatter);
    // A block that is just a list or a scalar is still stored as JSON but gives no tags, title or
    // links.
    if (frontmatter->is_object()) {
      if (const json::Value* value = frontmatter->find("tags")) {
        if (auto list = value->as_string()) {
          std::string_view rest = *list;
          for (;;) {
            // Splitting "a, b" at both comma and space gives "a", "" and "b"; add_frontmatter_tag
            // drops the empty piece.
            std::size_t cut = rest.find_first_of(", ");
            add_frontmatter_tag(tags, rest.substr(0, cut));
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
          }
        } else if (const json::Value::Array* items = value->as_array()) {
          for (const json::Value& item : *items) {
            // Items that are not text are skipped, so an unquoted 2024 in the list is no tag.
            if (auto piece = item.as_string()) add_frontmatter_tag(tags, *piece);
          }
        }
      }
      if (const json::Value* value = frontmatter->find("title")) {
        if (auto title = value->as_string()) {
          std::string cleaned = clean_title_text(*title);
          // A title with nothing left after cleaning counts as absent, so the heading or the
          // fallback is used.
          if (!cleaned.empty()) frontmatter_title = std::move(cleaned);
        }
      }
      note.links = frontmatter_links(*frontmatter, *split.yaml, yaml_offset);
    }
  }

  {
    // A "#" inside a wiki-link's brackets starts a heading or alias text, not a tag.
    std::vector<Span> link_spans;
    {
      Matches links(wiki_link_pattern(), body);
      Span whole{}, group{};
      while (links.next(whole, group)) link_spans.push_back(whole);
    }
    Matches matches(tag_pattern(), body);
    Span whole{}, group{};
    std::size_t next_span = 0;
    while (matches.next(whole, group)) {
      const std::size_t hash = group.start - 1;
      while (next_span < link_spans.size() && link_spans[next_span].end <= hash) ++next_span;
      if (next_span < link_spans.size() && link_spans[next_span].start <= hash) continue;
      tags.emplace(slice(body, group));
    }
  }
  // The set has merged frontmatter and body tags, so each appears once, in byte order.
  note.tags.assign(tags.begin(), tags.end());

  std::string masked = masked_copy(body);
  // The body is the tail of the text, so the size difference is where it starts. These links are
  // added after the frontmatter's, which keeps the whole list ordered by position.
  find_wiki_links(masked, note.links, body, text.size() - body.size());

  if (frontmatter_title) {
    note.title = std::move(*frontmatter_title);
  } else {
    Matches matches(heading_pattern(), body);
    Span whole{}, group{};
    std::string heading;
    // Only the first heading is tried; if cleaning empties it, the fallback title is used rather
    // than a later heading.
    if (matches.next(whole, group)) heading = clean_title_text(slice(body, group));
    note.title = heading.empty() ? std::string(fallback_title) : std::move(heading);
  }
  note.body = std::string(body);
  return note;
}

}  // namespace

// Both parts are views into `text`, which must outlive them. Without an opening fence at the very
// start, or without a closing one, the whole text is the body.
FrontmatterSplit split_frontmatter(std::string_view text) {
  std::size_t opening = 0;
  if (text.starts_with("---\n")) {
    opening = 4;
  } else if (text.starts_with("---\r\n")) {
    opening = 5;
  } else {
    return {std::nullopt, text};
  }
  std::string_view rest = text.substr(opening);
  for (std::size_t at = rest.find("---"); at != std::string_view::npos;
       at = rest.find("---", at + 3)) {
    // The closing "---" must fill the start of a line and be followed by a line end or the end of
    // the text, so "----" or a dash run inside a value does not close the block. At 0 the block is
    // empty.
    bool line_start = at == 0 || rest[at - 1] == '\n';
    std::size_t after = at + 3;
    bool line_end = after == rest.size() || rest[after] == '\n' || rest[after] == '\r';
    if (!line_start || !line_end) continue;
    // Blank lines after the fence are dropped too: "---\na: b\n---\n\nHi" splits into "a: b\n" and
    // "Hi".
    std::size_t body = after;
    while (body < rest.size() && (rest[body] == '\n' || rest[body] == '\r')) ++body;
    return {rest.substr(0, at), rest.substr(body)};
  }
  return {std::nullopt, text};
}

std::string clean_title_text(std::string_view text) {
  // Recurses once at most, since the replaced text is valid.
  if (!platform::is_valid_utf8(text)) return clean_title_text(platform::lossy_utf8(text));
  std::string cleaned;
  Matches matches(control_pattern(), text);
  Span whole{}, group{};
  std::size_t copied = 0;
  while (matches.next(whole, group)) {
    cleaned.append(text.substr(copied, whole.start - copied));
    copied = whole.end;
  }
  cleaned.append(text.substr(copied));
  // Trimming comes last because removing control characters can leave blanks at the ends.
  return std::string(base::trim_white_space(cleaned));
}

void add_frontmatter_tag(std::set<std::string>& tags, std::string_view piece) {
  piece = base::trim_white_space(piece);
  while (piece.starts_with('#')) piece.remove_prefix(1);
  if (!piece.empty()) tags.emplace(piece);
}

std::vector<ParsedLink> collect_wiki_links(std::string_view value) {
  std::vector<ParsedLink> links;
  if (!platform::is_valid_utf8(value)) return links;
  // Passing the value as its own unmasked text turns the code check off, so links in backticks
  // count here. Positions are relative to `value`.
  find_wiki_links(value, links, value, 0);
  return links;
}

ParsedNote parse_note(std::string_view text, std::string_view fallback_title) {
  if (platform::is_valid_utf8(text) && platform::is_valid_utf8(fallback_title)) {
    return parse_valid(text, fallback_title);
  }
  // Callers hand over UTF-8 text; anything else is read with its bad bytes replaced.
  std::string lossy = platform::lossy_utf8(text);
  // Link positions then count bytes of the replaced text, whose length can differ from the
  // caller's.
  std::string lossy_title = platform::lossy_utf8(fallback_title);
  return parse_valid(lossy, lossy_title);
}

}  // namespace tavlen::index
