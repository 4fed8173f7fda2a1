// Small Unicode helpers over UTF-8 text shared by the parser, the link keys and the search terms:
// trimming by the White_Space property, counting scalar values, decoding one code point, full
// lower-casing. Pure functions; thread-safe. Invalid sequences are read as U+FFFD one byte at a
// time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlen::base {

// Decodes the code point at `text[i]` and advances `i` past it.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Appends the UTF-8 bytes of the code point `c`.
void append_code_point(std::string& out, char32_t c);

// `text` without leading and trailing characters that have the White_Space property.
std::string_view trim_white_space(std::string_view text);

// Number of Unicode scalar values.
std::size_t count_scalars(std::string_view text);

bool is_ascii(std::string_view text);

// `text` with the full Unicode lower-case mapping (no locale's own rules; a capital sigma at the
// end of a word becomes the final small sigma).
std::string lower_case(std::string_view text);

// The comparison key of a name: NFC, the full upper-case mapping, the full lower-case mapping
// (final sigma included), NFC again. Plan.md and PLAN.md, straße and STRASSE, a precomposed é and
// e with a combining acute get equal keys.
std::string fold_name_key(std::string_view text);

}  // namespace tavlen::base
