// Writing JSON text. Three forms of a Value: compact (no blanks, no line breaks, members in their
// order), indented (two blanks per level, `"key": value`, one member or element per line, an empty
// array or object as `[]` / `{}`), and canonical (compact, object keys in byte order at every level).
// Strings are escaped only where JSON requires it (`"`, `\`, control characters: \b \f \n \r \t,
// others \u00XX); other characters are written as UTF-8. Doubles take the shortest form that reads
// back to the same double: integral ones keep ".0", decimal notation for exponents -5 to 15,
// otherwise "1.5e20" / "1e-7"; non-finite doubles are written as null.
// Writer builds text token by token for the record writers; one per text, not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace tavlen::json {

enum class Layout : std::uint8_t { compact, indented };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::compact) : layout_(layout) {}

  void null();
  void boolean(bool b);
  void integer(std::int64_t n);
  void unsigned_integer(std::uint64_t n);
  void number(double d);
  void string(std::string_view s);
  void begin_array();
  void end_array();
  void begin_object();
  void end_object();
  // A member's key; the member's value follows.
  void key(std::string_view k);
  // A whole value; with `sorted_keys` object members go in byte order of their keys.
  void value(const Value& v, bool sorted_keys = false);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void close(char bracket);

  Layout layout_;
  std::string out_;
  std::vector<bool> has_members_;  // per open container
  bool after_key_ = false;
};

std::string write_compact(const Value& v);
std::string write_canonical(const Value& v);

// Why the text of `v` would not read back as `v`, or none when it would: "a text is not UTF-8"
// (a string or key), "a number is not finite", "nesting deeper than 512 levels". Iterative.
std::optional<std::string> unreadable_part(const Value& v);

// Appends `s` as a quoted, escaped JSON string.
void append_string(std::string& out, std::string_view s);
// Appends a double in the form described above (null when not finite).
void append_double(std::string& out, double d);

}  // namespace tavlen::json
