// A pull tokenizer over JSON text with line and column positions. It reads from a whole text in
// memory or, through a fixed buffer, from a ByteReader (a file read in pieces). It checks the syntax
// of every token it hands out and of every value it skips; nesting deeper than `kMaxDepth` levels is
// refused. One tokenizer per text; not thread-safe; no locks.
//
// Positions: line counts from 1; column is the number of bytes consumed on the current line. A
// failure message ends with " at line {l} column {c}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "json/value.h"

namespace tavlen::json {

inline constexpr std::size_t kMaxDepth = 512;

template <class T>
using Result = std::expected<T, std::string>;

// A source of bytes read in pieces. read fills up to `capacity` bytes and answers how many it gave;
// 0 means the end. A failure answers its one-line message.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};

// What a value starts with, seen before any of it is consumed.
enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

struct Number {
  enum class Type : std::uint8_t { u64, i64, f64 } type = Type::u64;
  std::uint64_t u = 0;  // type u64: non-negative integers
  std::int64_t i = 0;   // type i64: negative integers
  double d = 0;         // type f64: fractions, exponents, -0, integers beyond 64 bits
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text);
  explicit Tokenizer(ByteReader& reader, std::size_t buffer_size = 8192);
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  std::uint64_t line() const { return line_; }
  std::uint64_t column() const { return column_; }
  // `message` + " at line {l} column {c}" at the current position; a read failure of the
  // ByteReader, once seen, replaces any later message.
  std::string fail(std::string_view message) const;
  // The same, at the next byte (counted as consumed): for a fault found by looking ahead.
  std::string fail_ahead(std::string_view message) const;

  // Skips blanks and tells the kind of the next value without consuming it.
  Result<Kind> peek_value();
  // Consume one value of the kind peek_value told (peek_value must come first).
  Result<void> take_null();
  Result<bool> take_bool();
  Result<Number> take_number();
  // The decoded string; valid until the next call.
  Result<std::string_view> take_string();
  // Consumes `[` / `{` (nesting checked).
  Result<void> open_array();
  Result<void> open_object();
  // After open_array or an element: true when another element follows (its first byte not
  // consumed); false once `]` is consumed.
  Result<bool> next_element();
  // After open_object or a member's value: the next key (decoded, valid until the next call; the
  // `:` is not consumed yet), or nothing once `}` is consumed.
  Result<std::optional<std::string_view>> next_key();
  // Consumes the `:` after a key.
  Result<void> take_colon();
  // Skips one whole value, checking its syntax; its strings are not kept (memory stays bounded).
  Result<void> skip_value();
  // Reads one whole value; a repeated key in an object keeps its first place and its last value.
  Result<Value> take_value();
  // After the top-level value: only blanks may follow.
  Result<void> finish();

 private:
  bool refill();
  int peek_byte() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*pos_);
  }
  void advance() { ++pos_, ++column_; }
  int skip_blanks();
  Result<void> expect_literal(std::string_view rest);
  Result<void> read_string_into(std::string& out);
  Result<std::uint32_t> read_hex4();
  Result<void> open(char bracket);

  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  ByteReader* reader_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_ = 0;
  bool reader_done_ = false;
  std::string io_error_;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 0;
  std::size_t depth_ = 0;
  bool discard_ = false;  // inside skip_value: decoded strings are dropped as they are read
  bool first_ = false;  // set by open_*: the next next_element / next_key is the first
  std::string scratch_;
  std::string number_;
};

}  // namespace tavlen::json
