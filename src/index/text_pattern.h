// Compiled regular expressions over UTF-8 text (PCRE2 with UTF and UCP, line feed as the only
// newline, JIT when available) and the iteration of their non-overlapping matches, shared by the
// note parser and the vault checks; and the parser's code pattern, which both blank out.
// A Pattern is immutable once built and may be shared by threads; a Matches belongs to one thread.
#pragma once

#include <cstddef>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace tavlen::index {

class Pattern {
 public:
  explicit Pattern(const char* source);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  const pcre2_real_code_8* code() const { return code_; }

 private:
  pcre2_real_code_8* code_ = nullptr;
};

struct Span {
  std::size_t start;
  std::size_t end;
};

// Iterates the non-overlapping matches of a pattern over a valid UTF-8 subject, left to right.
class Matches {
 public:
  Matches(const Pattern& pattern, std::string_view subject);
  ~Matches();
  Matches(const Matches&) = delete;
  Matches& operator=(const Matches&) = delete;

  // The next match: its whole span and group 1 (empty span when the pattern has none).
  bool next(Span& whole, Span& group);

 private:
  const Pattern& pattern_;
  std::string_view subject_;
  pcre2_real_match_data_8* data_ = nullptr;
  std::size_t offset_ = 0;
};

// "(?s)```.*?```|~~~.*?~~~|`[^`\n]*`": fenced blocks of backticks or tildes and inline code spans.
// Compiled once, on first use.
const Pattern& code_span_pattern();

}  // namespace tavlen::index
