#include "core/log_scrub.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "base/ascii.h"
#include "core/log_pseudonym.h"
#include "platform/utf8.h"

namespace tavlen::core {
namespace {

constexpr std::array<std::string_view, 7> kExtensionlessNames = {
    "NOTICE", "README", "LICENSE", "LICENCE", "VERSION", "COPYING", "AUTHORS"};

// ---- characters ------------------------------------------------------------------------------

// The code point at byte `at` of valid UTF-8 text, and the byte after it.
UChar32 char_at(std::string_view text, std::size_t at, std::size_t* next) {
  UChar32 c;
  U8_NEXT_UNSAFE(text.data(), at, c);
  *next = at;
  return c;
}

using base::is_ascii_digit;
using base::is_ascii_letter;
using base::is_ascii_lower;
using base::is_ascii_upper;

bool is_alphabetic(UChar32 c) {
  if (c < 0x80) return is_ascii_letter(static_cast<char>(c));
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool is_alphanumeric(UChar32 c) {
  if (c < 0x80) return is_ascii_letter(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c));
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Unicode White_Space.
bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool has_alphabetic(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      if (is_ascii_letter(text[at])) return true;
      ++at;
      continue;
    }
    if (is_alphabetic(char_at(text, at, &at))) return true;
  }
  return false;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool is_trailing_punctuation(char c) {
  return c == ',' || c == '.' || c == '!' || c == ':' || c == ';' || c == '?';
}

std::string_view trim_trailing_punctuation(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_trailing_punctuation(text[end - 1])) --end;
  return text.substr(0, end);
}

// An extension a file name may end in: 1 to 16 ASCII letters and digits, at least one letter,
// and no lower-case letter directly followed by an upper-case one ("camelCase" is not one).
bool is_plausible_extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 16) return false;
  bool letter = false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (!is_ascii_letter(ext[i]) && !is_ascii_digit(ext[i])) return false;
    letter = letter || is_ascii_letter(ext[i]);
    if (i > 0 && is_ascii_lower(ext[i - 1]) && is_ascii_upper(ext[i])) return false;
  }
  return letter;
}

// ---- known file names ------------------------------------------------------------------------

struct KnownNames {
  std::shared_mutex lock;
  std::set<std::string, std::less<>> names;
  std::atomic<bool> any{false};  // lets lookups skip the lock while the list is empty
};

// Never destroyed (nor is the URL pattern), so that threads still logging while the process
// exits find them intact.
KnownNames& known_names() {
  static KnownNames* const known = new KnownNames;
  return *known;
}

bool is_known_file_name(std::string_view text) {
  for (std::string_view fixed : kExtensionlessNames) {
    if (text == fixed) return true;
  }
  KnownNames& known = known_names();
  if (!known.any.load(std::memory_order_acquire)) return false;
  std::shared_lock guard(known.lock);
  return known.names.find(text) != known.names.end();
}

// ---- the URL pattern -------------------------------------------------------------------------

class UrlPattern {
 public:
  UrlPattern() {
    static constexpr std::string_view kPattern =
        R"re((?i)\b([a-z][a-z0-9+.-]*://[^/\s"'<>()\[\]]+)(/[^\s"'<>()\[\]]*)?)re";
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()), kPattern.size(),
                          PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr);
    if (code_ == nullptr) {
      // The pattern is a constant; failing here is a build fault, not a run-time condition.
      std::fputs("tavlen: the log scrubber's URL pattern does not compile\n", stderr);
      std::abort();
    }
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
  }
  UrlPattern(const UrlPattern&) = delete;
  UrlPattern& operator=(const UrlPattern&) = delete;

  const pcre2_code* code() const { return code_; }

 private:
  pcre2_code* code_ = nullptr;
};

const UrlPattern& url_pattern() {
  static const UrlPattern* const pattern = new UrlPattern;
  return *pattern;
}

// Match data is per thread: the compiled pattern is shared, the scratch space is not.
class MatchData {
 public:
  explicit MatchData(const pcre2_code* code)
      : data_(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data_); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* get() const { return data_; }

 private:
  pcre2_match_data* data_;
};

// ---- the passes ------------------------------------------------------------------------------

// Pass 1: each isolated name becomes its pseudonym; an unclosed one runs to the end.
std::string scrub_isolated_names(const LogKey& key, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t open = text.find(kFirstIsolate, at);
    if (open == std::string_view::npos) break;
    out += text.substr(at, open - at);
    std::size_t start = open + kFirstIsolate.size();
    std::size_t close = text.find(kPopIsolate, start);
    if (close == std::string_view::npos) {
      out += log_name_pseudonym(key, text.substr(start));
      return out;
    }
    out += log_name_pseudonym(key, text.substr(start, close - start));
    at = close + kPopIsolate.size();
  }
  out += text.substr(at);
  return out;
}

// Pass 2: quoted text on one line that looks like a file name or path becomes its pseudonym.
std::string scrub_quoted_text(const LogKey& key, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    std::size_t open = text.find('"', at);
    if (open == std::string_view::npos) break;
    out += text.substr(at, open + 1 - at);
    at = open + 1;
    std::size_t close = text.find_first_of("\n\"", at);
    if (close == std::string_view::npos || text[close] != '"') continue;  // no partner
    std::string_view content = text.substr(at, close - at);
    if (looks_like_file_name(content)) {
      out += log_name_pseudonym(key, content);
    } else {
      out += content;
    }
    out += '"';
    at = close + 1;
  }
  out += text.substr(at);
  return out;
}

// Pass 3: URLs keep scheme and host (and port); user info becomes its pseudonym, and path,
// query and fragment together become one pseudonym.
std::string scrub_urls(const LogKey& key, std::string_view text) {
  if (text.find("://") == std::string_view::npos) return std::string(text);  // cannot match
  const pcre2_code* code = url_pattern().code();
  thread_local MatchData match(code);
  std::string out;
  out.reserve(text.size());
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::size_t copied = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    int found = pcre2_match(code, subject, text.size(), offset, PCRE2_NO_UTF_CHECK, match.get(),
                            nullptr);
    if (found < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    std::string_view whole = text.substr(ovector[0], ovector[1] - ovector[0]);
    std::string_view prefix = text.substr(ovector[2], ovector[3] - ovector[2]);
    out += text.substr(copied, ovector[0] - copied);
    std::size_t authority = prefix.find("://") + 3;
    std::size_t at_sign = prefix.rfind('@');
    if (at_sign != std::string_view::npos && at_sign > authority) {
      out += prefix.substr(0, authority);
      out += log_name_pseudonym(key, prefix.substr(authority, at_sign - authority));
      out += prefix.substr(at_sign);
    } else {
      out += prefix;
    }
    std::string_view path = whole.substr(prefix.size());
    if (path.size() > 1) {
      out += '/';
      out += log_name_pseudonym(key, path.substr(1));
    } else {
      out += path;
    }
    copied = offset = ovector[1];
  }
  out += text.substr(copied);
  return out;
}

bool may_precede_path(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == '(' || c == '=' || c == '[' || c == '\t' ||
         c == '\n';
}

bool starts_path(std::string_view text, std::size_t p) {
  if (p > 0 && !may_precede_path(text[p - 1])) return false;
  if (text.size() - p < 2) return false;
  char a = text[p], b = text[p + 1];
  if (is_ascii_letter(a) && b == ':') {
    return text.size() - p >= 3 && (text[p + 2] == '/' || text[p + 2] == '\\');
  }
  if (a == '/') return b != ' ' && b != '\t' && b != '\n' && b != '/';
  return (a == '~' && b == '/') || (a == '\\' && b == '\\');
}

// Where a path candidate that starts at p ends: at a tab, line feed, double quote or backquote,
// at a colon that ends the text, or where a separator such as ": " or " (" begins.
std::size_t candidate_end(std::string_view text, std::size_t p) {
  for (std::size_t k = p; k < text.size(); ++k) {
    switch (text[k]) {
      case '\t':
      case '\n':
      case '"':
      case '`':
        return k;
      case ':':
        if (k + 1 == text.size() || text[k + 1] == ' ') return k;
        break;
      case ',':
        if (k + 1 < text.size() && text[k + 1] == ' ') return k;
        break;
      case ' ': {
        std::string_view rest = text.substr(k);
        if (rest.starts_with(" (") || rest.starts_with(" \xE2\x80\x94 ") ||
            rest.starts_with(" - ")) {
          return k;
        }
        break;
      }
      default:
        break;
    }
  }
  return text.size();
}

// Where the file name ends inside a path candidate: after the last short extension (up to five
// characters, no capitals), else after the last plausible one, else at the candidate's end.
std::size_t path_end(std::string_view text, std::size_t p, std::size_t end) {
  std::string_view candidate = text.substr(p, end - p);
  std::size_t slash = candidate.find_last_of("/\\");
  std::size_t component = p + (slash == std::string_view::npos ? 0 : slash + 1);
  std::size_t short_end = 0, plain_end = 0;
  for (std::size_t dot = component + 1; dot < end; ++dot) {
    if (text[dot] != '.') continue;
    std::size_t run = dot + 1;
    while (run < end && (is_ascii_letter(text[run]) || is_ascii_digit(text[run]))) ++run;
    if (run < end) {
      char c = text[run];
      std::size_t next;
      if (c == '-' || c == '.' || c == '_' || is_alphanumeric(char_at(text, run, &next))) {
        continue;
      }
    }
    std::string_view ext = text.substr(dot + 1, run - dot - 1);
    if (!is_plausible_extension(ext)) continue;
    plain_end = run;
    bool capitals = false;
    for (char c : ext) capitals = capitals || is_ascii_upper(c);
    if (ext.size() <= 5 && !capitals) short_end = run;
  }
  if (short_end != 0) return short_end;
  if (plain_end != 0) return plain_end;
  return end;
}

// Pass 4: paths in running text (drive paths, "/...", "~/...", "\\...").
std::string scrub_paths(const LogKey& key, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t p = 0;
  while (p < text.size()) {
    if (!starts_path(text, p)) {
      ++p;
      continue;
    }
    std::size_t end = path_end(text, p, candidate_end(text, p));
    std::string_view path = text.substr(p, end - p);
    if (has_alphabetic(path)) {
      out += text.substr(copied, p - copied);
      out += log_name_pseudonym(key, path);
      copied = end;
    }
    p = std::max(p + 1, end);
  }
  out += text.substr(copied);
  return out;
}

// ASCII white space and the fifteen delimiter characters of words.
constexpr std::array<bool, 128> kAsciiDelimiters = [] {
  std::array<bool, 128> table{};
  for (char c : std::string_view("\t\n\v\f\r \"'(),;<=>[]`{|}")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

bool is_digits_and_separators(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_digit(c) && c != '.' && c != '/' && c != ':') return false;
  }
  return true;
}

void scrub_word(const LogKey& key, std::string_view word, std::string& out) {
  std::string_view trimmed = trim_trailing_punctuation(word);
  if (trimmed.empty() || is_digits_and_separators(trimmed) ||
      trimmed.find("://") != std::string_view::npos || trimmed.starts_with("n:") ||
      !looks_like_file_name(trimmed)) {
    out += word;
    return;
  }
  out += log_name_pseudonym(key, trimmed);
  out += word.substr(trimmed.size());
}

// Pass 5: words that look like file names. A word that continues a URL directly after a
// pseudonym (the host after a user-info pseudonym) belongs to the URL and stays.
std::string scrub_words(const LogKey& key, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t word = 0;  // start of the word being collected
  bool in_url = false;
  auto flush = [&](std::size_t end) {
    std::string_view current = text.substr(word, end - word);
    if (in_url) {
      out += current;
    } else {
      scrub_word(key, current, out);
    }
    return current;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    std::size_t next = at + 1;
    if (c == '{' && next < text.size() && text[next] == 'n') {
      std::string_view current = flush(at);
      in_url = in_url || current.find("://") != std::string_view::npos;
      std::size_t close = text.find('}', next + 1);
      std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
      out += text.substr(at, end - at);
      word = at = end;
      continue;
    }
    bool delimiter;
    if (static_cast<unsigned char>(c) < 0x80) {
      delimiter = kAsciiDelimiters[static_cast<unsigned char>(c)];
    } else {
      delimiter = is_white_space(char_at(text, at, &next));
    }
    if (delimiter) {
      flush(at);
      in_url = false;
      out += text.substr(at, next - at);
      word = next;
    }
    at = next;
  }
  flush(text.size());
  return out;
}

}  // namespace

bool looks_like_file_name(std::string_view text) {
  if (text.empty() || text.starts_with("{n:")) return false;
  if (text.find_first_of("/\\") != std::string_view::npos) return has_alphabetic(text);
  std::string_view trimmed = trim_trailing_punctuation(text);
  std::size_t dot = trimmed.rfind('.');
  if (dot == std::string_view::npos) return is_known_file_name(trimmed);
  if (dot == 0) return trimmed.size() > 1 && is_ascii_letter(trimmed[1]);
  std::string_view stem = trimmed.substr(0, dot);
  std::string_view ext = trimmed.substr(dot + 1);
  if (!is_plausible_extension(ext)) return false;
  if (ext.size() == 1 && char_count(stem) == 1) return false;
  if (is_ascii_letter(ext[0])) return true;
  return has_alphabetic(stem);
}

void remember_file_names(std::span<const std::string> names) {
  KnownNames& known = known_names();
  std::unique_lock guard(known.lock);
  for (const std::string& name : names) {
    if (!name.empty()) known.names.insert(name);
  }
  known.any.store(!known.names.empty(), std::memory_order_release);
}

std::string scrub_log_text(const LogKey& key, std::string_view raw) {
  std::string valid;
  std::string_view text = raw;
  if (!platform::is_valid_utf8(raw)) {
    valid = platform::lossy_utf8(raw);
    text = valid;
  }
  std::string step = text.find(kFirstIsolate) == std::string_view::npos
                         ? std::string(text)
                         : scrub_isolated_names(key, text);
  if (step.find('"') != std::string::npos) step = scrub_quoted_text(key, step);
  step = scrub_urls(key, step);
  step = scrub_paths(key, step);
  return scrub_words(key, step);
}

}  // namespace tavlen::core
