#include "json/tokenizer.h"

#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/unicode_text.h"

namespace tavlen::json {

namespace {

constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Whether the number text (already checked against the grammar) is too large for a double rather
// than too small: its decimal magnitude is above zero.
bool magnitude_overflows(std::string_view text) {
  std::size_t i = text[0] == '-' ? 1 : 0;
  long long magnitude = 0;
  bool nonzero = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (nonzero || text[i] != '0') nonzero = true, ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (!nonzero) {
        if (text[i] == '0') --magnitude;
        else nonzero = true;
      }
    }
  }
  if (!nonzero) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    long long exponent = 0;
    for (; i < text.size(); ++i) {
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

}  // namespace

Tokenizer::Tokenizer(std::string_view text) : pos_(text.data()), end_(text.data() + text.size()) {}

Tokenizer::Tokenizer(ByteReader& reader, std::size_t buffer_size)
    : reader_(&reader), buffer_(new char[buffer_size]), buffer_size_(buffer_size) {}

bool Tokenizer::refill() {
  if (!reader_ || reader_done_) return false;
  auto n = reader_->read(buffer_.get(), buffer_size_);
  if (!n) {
    io_error_ = n.error();
    reader_done_ = true;
    return false;
  }
  if (*n == 0) {
    reader_done_ = true;
    return false;
  }
  pos_ = buffer_.get();
  end_ = pos_ + *n;
  return true;
}

std::string Tokenizer::fail(std::string_view message) const {
  if (!io_error_.empty()) return io_error_;
  std::string out(message);
  out += " at line ";
  out += std::to_string(line_);
  out += " column ";
  out += std::to_string(column_);
  return out;
}

std::string Tokenizer::fail_ahead(std::string_view message) const {
  if (!io_error_.empty()) return io_error_;
  std::string out(message);
  out += " at line ";
  out += std::to_string(line_);
  out += " column ";
  out += std::to_string(column_ + 1);
  return out;
}

int Tokenizer::skip_blanks() {
  for (;;) {
    while (pos_ != end_) {
      char c = *pos_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_, ++column_;
      } else if (c == '\n') {
        ++pos_, ++line_, column_ = 0;
      } else {
        return static_cast<unsigned char>(c);
      }
    }
    if (!refill()) return -1;
  }
}

Result<Kind> Tokenizer::peek_value() {
  int c = skip_blanks();
  switch (c) {
    case -1: return std::unexpected(fail("EOF while parsing a value"));
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    default:
      if (c == '-' || is_digit(c)) return Kind::number;
      advance();
      return std::unexpected(fail("expected value"));
  }
}

Result<void> Tokenizer::expect_literal(std::string_view rest) {
  for (char expected : rest) {
    int c = peek_byte();
    if (c < 0) return std::unexpected(fail("EOF while parsing a value"));
    advance();
    if (c != static_cast<unsigned char>(expected)) return std::unexpected(fail("expected ident"));
  }
  return {};
}

Result<void> Tokenizer::take_null() {
  advance();
  return expect_literal("ull");
}

Result<bool> Tokenizer::take_bool() {
  bool value = peek_byte() == 't';
  advance();
  auto r = expect_literal(value ? "rue" : "alse");
  if (!r) return std::unexpected(std::move(r.error()));
  return value;
}

Result<Number> Tokenizer::take_number() {
  number_.clear();
  Number n;
  bool negative = false;
  bool overflow = false;
  bool fraction = false;
  std::uint64_t magnitude = 0;
  int c = peek_byte();
  if (c == '-') {
    negative = true;
    number_.push_back('-');
    advance();
    c = peek_byte();
    if (c < 0) return std::unexpected(fail("EOF while parsing a value"));
  }
  if (c == '0') {
    number_.push_back('0');
    advance();
    c = peek_byte();
    if (is_digit(c)) {
      advance();
      return std::unexpected(fail("invalid number"));
    }
  } else if (is_digit(c)) {
    while (is_digit(c)) {
      number_.push_back(static_cast<char>(c));
      unsigned digit = static_cast<unsigned>(c - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      else magnitude = magnitude * 10 + digit;
      advance();
      c = peek_byte();
    }
  } else {
    advance();
    return std::unexpected(fail("invalid number"));
  }
  // The digits of a fraction or an exponent, at least one, from `c` on; `c` is left at the byte
  // after them.
  auto take_digits = [&]() -> Result<void> {
    if (c < 0) return std::unexpected(fail("EOF while parsing a value"));
    if (!is_digit(c)) {
      advance();
      return std::unexpected(fail("invalid number"));
    }
    while (is_digit(c)) {
      number_.push_back(static_cast<char>(c));
      advance();
      c = peek_byte();
    }
    return {};
  };
  if (c == '.') {
    fraction = true;
    number_.push_back('.');
    advance();
    c = peek_byte();
    if (auto digits = take_digits(); !digits) return std::unexpected(std::move(digits.error()));
  }
  if (c == 'e' || c == 'E') {
    fraction = true;
    number_.push_back('e');
    advance();
    c = peek_byte();
    if (c == '+' || c == '-') {
      number_.push_back(static_cast<char>(c));
      advance();
      c = peek_byte();
    }
    if (auto digits = take_digits(); !digits) return std::unexpected(std::move(digits.error()));
  }
  if (!fraction && !overflow) {
    if (!negative) {
      n.type = Number::Type::u64;
      n.u = magnitude;
      return n;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude == 0) {
      n.type = Number::Type::f64;
      n.d = -0.0;
      return n;
    }
    if (magnitude <= kMinMagnitude) {
      n.type = Number::Type::i64;
      n.i = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude);
      return n;
    }
  }
  n.type = Number::Type::f64;
  auto [end, ec] = std::from_chars(number_.data(), number_.data() + number_.size(), n.d);
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_overflows(number_)) return std::unexpected(fail("number out of range"));
    n.d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != number_.data() + number_.size()) {
    return std::unexpected(fail("invalid number"));
  }
  return n;
}

Result<std::uint32_t> Tokenizer::read_hex4() {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    int c = peek_byte();
    if (c < 0) return std::unexpected(fail("EOF while parsing a string"));
    advance();
    int h = base::hex_digit_value(static_cast<char>(c));
    if (h < 0) return std::unexpected(fail("invalid escape"));
    value = value * 16 + static_cast<std::uint32_t>(h);
  }
  return value;
}

Result<void> Tokenizer::read_string_into(std::string& out) {
  advance();  // the opening quote
  for (;;) {
    if (discard_) out.clear();  // a skipped value keeps at most one buffer's run
    const char* run = pos_;
    while (pos_ != end_) {
      unsigned char b = static_cast<unsigned char>(*pos_);
      if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
      ++pos_;
    }
    if (pos_ != run) {
      out.append(run, static_cast<std::size_t>(pos_ - run));
      column_ += static_cast<std::uint64_t>(pos_ - run);
    }
    int c = peek_byte();
    if (c < 0) return std::unexpected(fail("EOF while parsing a string"));
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;  // the run went on past a refill
    if (c == '"') {
      advance();
      return {};
    }
    if (c == '\\') {
      advance();
      c = peek_byte();
      if (c < 0) return std::unexpected(fail("EOF while parsing a string"));
      advance();
      switch (c) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto cp = read_hex4();
          if (!cp) return std::unexpected(std::move(cp.error()));
          std::uint32_t code = *cp;
          if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::unexpected(fail("invalid unicode code point"));
          }
          if (code >= 0xD800 && code <= 0xDBFF) {
            for (char expected : {'\\', 'u'}) {
              c = peek_byte();
              if (c < 0) return std::unexpected(fail("EOF while parsing a string"));
              advance();
              if (c != expected) return std::unexpected(fail("unexpected end of hex escape"));
            }
            auto low = read_hex4();
            if (!low) return std::unexpected(std::move(low.error()));
            if (*low < 0xDC00 || *low > 0xDFFF) {
              return std::unexpected(fail("lone leading surrogate in hex escape"));
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          base::append_code_point(out, code);
          break;
        }
        default: return std::unexpected(fail("invalid escape"));
      }
      continue;
    }
    if (c < 0x20) {
      advance();
      return std::unexpected(fail(kControlCharacter));
    }
    // A multi-byte UTF-8 sequence: the lead byte fixes the count and the first continuation's range.
    int count = 0;
    int low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) count = 1;
    else if (c == 0xE0) count = 2, low = 0xA0;
    else if (c >= 0xE1 && c <= 0xEF) count = 2, high = c == 0xED ? 0x9F : 0xBF;
    else if (c == 0xF0) count = 3, low = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) count = 3;
    else if (c == 0xF4) count = 3, high = 0x8F;
    advance();
    if (count == 0) return std::unexpected(fail("invalid unicode code point"));
    out.push_back(static_cast<char>(c));
    for (int k = 0; k < count; ++k) {
      int d = peek_byte();
      if (d < 0) return std::unexpected(fail("EOF while parsing a string"));
      advance();
      if (d < low || d > high) return std::unexpected(fail("invalid unicode code point"));
      out.push_back(static_cast<char>(d));
      low = 0x80, high = 0xBF;
    }
  }
}

Result<std::string_view> Tokenizer::take_string() {
  scratch_.clear();
  auto r = read_string_into(scratch_);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::string_view(scratch_);
}

Result<void> Tokenizer::open(char) {
  advance();
  if (++depth_ > kMaxDepth) return std::unexpected(fail("nesting deeper than 512 levels"));
  first_ = true;
  return {};
}

Result<void> Tokenizer::open_array() { return open('['); }
Result<void> Tokenizer::open_object() { return open('{'); }

Result<bool> Tokenizer::next_element() {
  int c = skip_blanks();
  if (c == ']') {
    advance();
    --depth_;
    first_ = false;
    return false;
  }
  if (first_) {
    first_ = false;
    if (c < 0) return std::unexpected(fail("EOF while parsing a list"));
    return true;
  }
  if (c == ',') {
    advance();
    if (skip_blanks() == ']') {
      advance();
      return std::unexpected(fail("trailing comma"));
    }
    return true;
  }
  if (c < 0) return std::unexpected(fail("EOF while parsing a list"));
  advance();
  return std::unexpected(fail("expected `,` or `]`"));
}

Result<std::optional<std::string_view>> Tokenizer::next_key() {
  int c = skip_blanks();
  if (c == '}') {
    advance();
    --depth_;
    first_ = false;
    return std::nullopt;
  }
  if (first_) {
    first_ = false;
    if (c < 0) return std::unexpected(fail("EOF while parsing an object"));
  } else if (c == ',') {
    advance();
    c = skip_blanks();
    if (c == '}') {
      advance();
      return std::unexpected(fail("trailing comma"));
    }
    if (c < 0) return std::unexpected(fail("EOF while parsing a value"));
  } else if (c < 0) {
    return std::unexpected(fail("EOF while parsing an object"));
  } else {
    advance();
    return std::unexpected(fail("expected `,` or `}`"));
  }
  if (c != '"') {
    advance();
    return std::unexpected(fail("key must be a string"));
  }
  auto key = take_string();
  if (!key) return std::unexpected(std::move(key.error()));
  return std::optional<std::string_view>(*key);
}

Result<void> Tokenizer::take_colon() {
  int c = skip_blanks();
  if (c == ':') {
    advance();
    return {};
  }
  if (c < 0) return std::unexpected(fail("EOF while parsing an object"));
  advance();
  return std::unexpected(fail("expected `:`"));
}

Result<void> Tokenizer::skip_value() {
  // Strings and keys inside a skipped value are checked but not kept, so a huge unknown value
  // costs no more memory than the buffer.
  struct Discard {
    bool& flag;
    bool before;
    ~Discard() { flag = before; }
  } discard{discard_, std::exchange(discard_, true)};
  std::vector<bool> in_object;  // one entry per open container, innermost last
  for (;;) {
    auto kind = peek_value();
    if (!kind) return std::unexpected(std::move(kind.error()));
    Result<void> r;
    switch (*kind) {
      case Kind::null: r = take_null(); break;
      case Kind::boolean: {
        auto b = take_bool();
        if (!b) r = std::unexpected(std::move(b.error()));
        break;
      }
      case Kind::number: {
        auto n = take_number();
        if (!n) r = std::unexpected(std::move(n.error()));
        break;
      }
      case Kind::string: {
        scratch_.clear();
        r = read_string_into(scratch_);
        break;
      }
      case Kind::array: r = open_array(); in_object.push_back(false); break;
      case Kind::object: r = open_object(); in_object.push_back(true); break;
    }
    if (!r) return r;
    // Move on to the next value to read, closing finished containers.
    for (;;) {
      if (in_object.empty()) return {};
      if (in_object.back()) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (*key) {
          if (auto colon = take_colon(); !colon) return colon;
          break;
        }
      } else {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (*more) break;
      }
      in_object.pop_back();
    }
  }
}

Result<Value> Tokenizer::take_value() {
  struct Frame {
    bool is_object;
    Value::Array array;
    Value::Object object;
    std::string key;
  };
  std::vector<Frame> stack;
  for (;;) {
    auto kind = peek_value();
    if (!kind) return std::unexpected(std::move(kind.error()));
    Value value;
    bool opened = false;
    switch (*kind) {
      case Kind::null: {
        if (auto r = take_null(); !r) return std::unexpected(std::move(r.error()));
        break;
      }
      case Kind::boolean: {
        auto b = take_bool();
        if (!b) return std::unexpected(std::move(b.error()));
        value = Value(*b);
        break;
      }
      case Kind::number: {
        auto n = take_number();
        if (!n) return std::unexpected(std::move(n.error()));
        switch (n->type) {
          case Number::Type::u64: value = Value(n->u); break;
          case Number::Type::i64: value = Value(n->i); break;
          case Number::Type::f64: value = Value(n->d); break;
        }
        break;
      }
      case Kind::string: {
        auto s = take_string();
        if (!s) return std::unexpected(std::move(s.error()));
        value = Value(*s);
        break;
      }
      case Kind::array:
      case Kind::object: {
        bool is_object = *kind == Kind::object;
        if (auto r = open(is_object ? '{' : '['); !r) return std::unexpected(std::move(r.error()));
        stack.push_back(Frame{is_object, {}, {}, {}});
        opened = true;
        break;
      }
    }
    // Hand the finished value to its container, closing containers that end, until a container
    // wants another value (or the top-level value is complete).
    for (;;) {
      if (!opened) {
        if (stack.empty()) return value;
        Frame& top = stack.back();
        if (top.is_object) top.object.push_back(Member{std::move(top.key), std::move(value)});
        else top.array.push_back(std::move(value));
      }
      opened = false;
      Frame& top = stack.back();
      if (top.is_object) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (*key) {
          top.key.assign(**key);
          if (auto colon = take_colon(); !colon) return std::unexpected(std::move(colon.error()));
          break;
        }
        top.object.shrink_to_fit();
        value = Value(std::move(top.object));
      } else {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (*more) break;
        top.array.shrink_to_fit();
        value = Value(std::move(top.array));
      }
      stack.pop_back();
    }
  }
}

Result<void> Tokenizer::finish() {
  int c = skip_blanks();
  if (c < 0) {
    if (!io_error_.empty()) return std::unexpected(io_error_);
    return {};
  }
  return std::unexpected(fail_ahead("trailing characters"));
}

}  // namespace tavlen::json
