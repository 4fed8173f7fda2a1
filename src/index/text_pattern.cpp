/*
 * Compiles a PCRE2 pattern and walks a subject with it, each call resuming from a stored offset. A
 * pattern that fails to compile leaves a null code, and its walk yields nothing.
 */
#include "index/text_pattern.h"

// Must precede the include, which uses it to map the unsuffixed names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/unicode_text.h"

namespace tavlen::index {

Pattern::Pattern(const char* source) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                        PCRE2_UTF | PCRE2_UCP, &error, &offset, context);
  pcre2_compile_context_free(context);
  // Without JIT, pcre2_match interprets the pattern, so the result is not needed.
  if (code_) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Pattern::~Pattern() { pcre2_code_free(code_); }

Matches::Matches(const Pattern& pattern, std::string_view subject) : pattern_(pattern), subject_(subject) {
  if (pattern.code()) data_ = pcre2_match_data_create_from_pattern(pattern.code(), nullptr);
}

Matches::~Matches() { pcre2_match_data_free(data_); }

bool Matches::next(Span& whole, Span& group) {
  if (!data_ || offset_ > subject_.size()) return false;
  int rc = pcre2_match(pattern_.code(), reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(),
                       offset_, PCRE2_NO_UTF_CHECK, data_, nullptr);
  if (rc < 0) return false;
  PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
  whole = {ovector[0], ovector[1]};
  group = {0, 0};
  // rc is the highest set group plus one, so with rc 3 group 1 may still be unset.
  if (rc >= 2 && ovector[2] != PCRE2_UNSET) group = {ovector[2], ovector[3]};
  if (whole.end == whole.start) {
    // No pattern here matches empty, but never loop on one: step over one character.
    std::size_t step = offset_;
    if (step < subject_.size()) base::next_code_point(subject_, step); else step = subject_.size() + 1;
    offset_ = step;
  } else {
    offset_ = whole.end;
  }
  return true;
}

const Pattern& code_span_pattern() {
  // An unclosed fence can reach the last branch: "```x" matches its first two backticks as an
  // empty span.
  static const Pattern pattern(R"((?s)```.*?```|~~~.*?~~~|`[^`\n]*`)");
  return pattern;
}

}  // namespace tavlen::index
