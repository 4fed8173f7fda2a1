/*
 * Decodes and encodes UTF-8 by hand and leaves white space, case mapping and normalization to ICU.
 * Trimming and counting both walk the text through next_code_point, so they agree on where a
 * character ends and how broken bytes count. The case functions convert to ICU's UTF-16 string,
 * map it there and convert back.
 */
#include "base/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tavlen::base {

// `i` must be below text.size(), as the lead byte is read unchecked. Every failure advances `i` by
// one byte, so a loop always makes progress and the bytes after a bad lead are read again by
// themselves: a text ending in E2 82 gives U+FFFD twice.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), surrogates (ED
  // A0 80 gives D800) and values past the last code point (F4 90 80 80 gives 110000).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    char32_t cp = next_code_point(text, next);
    if (!u_isUWhiteSpace(static_cast<UChar32>(cp))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 &&
           end - begin < 4) {
      --begin;
    }
    std::size_t probe = begin;
    char32_t cp = next_code_point(text, probe);
    // The bytes from `begin` must decode to one character ending exactly at `end`. In 61 20 80 the
    // step back lands on the space, whose decoding stops one byte short, so the stray 80 stays and
    // trimming ends.
    if (probe != end || !u_isUWhiteSpace(static_cast<UChar32>(cp))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    next_code_point(text, i);
    ++count;
  }
  return count;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// U+20AC becomes E2 82 AC. `c` is not checked: a surrogate would be written as three bytes that
// next_code_point reads back as U+FFFD.
void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string lower_case(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string fold_name_key(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (U_SUCCESS(status)) u = nfc->normalize(u, status);
  // Upper-casing first expands letters that lower-casing alone would keep: ß becomes SS and then
  // ss, so straße and STRASSE both end as strasse.
  u.toUpper(icu::Locale::getRoot());
  u.toLower(icu::Locale::getRoot());
  // Case mapping can leave text that is no longer NFC, hence the second pass. Without ICU's NFC
  // instance both passes are skipped and the key rests on case mapping alone.
  if (U_SUCCESS(status)) u = nfc->normalize(u, status);
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tavlen::base
