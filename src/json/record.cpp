/*
 * Builds the error texts for described types and fits a parsed number into an integer field's
 * range. The range functions read `number` without checking the scalar's kind, so the integer
 * codec checks it first. An integer out of range fails through `src.fail`, a number held as a
 * double through `src.wrong_type`.
 */
#include "json/record.h"

namespace tavlen::json::detail {

std::string unknown_variant(std::string_view found, const std::string_view* names, std::size_t count) {
  std::string out = "unknown variant `";
  out += found;
  out += "`, ";
  if (count == 0) return out + "there are no variants";
  // Two names give "expected `own` or `free`"; three or more give "expected one of" and commas.
  out += count == 1 ? "expected " : count == 2 ? "expected " : "expected one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += count == 2 ? " or " : ", ";
    out += "`";
    out += names[i];
    out += "`";
  }
  return out;
}

std::string invalid_length(std::size_t found, std::string_view expectation) {
  std::string out = "invalid length " + std::to_string(found) + ", expected ";
  out += expectation;
  return out;
}

// Serves as the expectation of `invalid_length`: "invalid length 1, expected struct RecentVault
// with 3 elements".
std::string struct_length_text(std::string_view name, std::size_t fields) {
  std::string out = "struct ";
  out += name;
  out += " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
  return out;
}

namespace {

std::string invalid_value(const Scalar& s, std::string_view name) {
  std::string out = "invalid value: " + describe(s) + ", expected ";
  out += name;
  return out;
}

}  // namespace

Result<std::uint64_t> unsigned_in_range(Source& src, const Scalar& s, std::uint64_t max,
                                        std::string_view name) {
  switch (s.number.type) {
    case Number::Type::u64:
      if (s.number.u <= max) return s.number.u;
      return std::unexpected(src.fail(invalid_value(s, name)));
    // An i64 here is negative, so below any unsigned range.
    case Number::Type::i64: return std::unexpected(src.fail(invalid_value(s, name)));
    case Number::Type::f64: break;
  }
  return std::unexpected(src.wrong_type(s, name));
}

Result<std::int64_t> signed_in_range(Source& src, const Scalar& s, std::int64_t min,
                                     std::int64_t max, std::string_view name) {
  switch (s.number.type) {
    case Number::Type::u64:
      // Compared as unsigned, so a value above the i64 maximum is refused before the cast; `max`
      // must not be negative. For i8, 200 > 127 fails.
      if (s.number.u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(s.number.u);
      return std::unexpected(src.fail(invalid_value(s, name)));
    case Number::Type::i64:
      if (s.number.i >= min) return s.number.i;
      return std::unexpected(src.fail(invalid_value(s, name)));
    case Number::Type::f64: break;
  }
  return std::unexpected(src.wrong_type(s, name));
}

}  // namespace tavlen::json::detail
