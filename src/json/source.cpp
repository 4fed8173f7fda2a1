#include "json/source.h"

#include <charconv>

#include "json/writer.h"

namespace tavlen::json {

namespace {

// The string as a message quotes it: in double quotes, with `"`, `\`, \n, \r, \t and \0 escaped
// and other control characters as \u{1b}.
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    unsigned char b = static_cast<unsigned char>(ch);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u{";
          if (b >> 4) out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

Kind kind_of(const Value& v) {
  switch (v.type()) {
    case Value::Type::null: return Kind::null;
    case Value::Type::boolean: return Kind::boolean;
    case Value::Type::i64:
    case Value::Type::u64:
    case Value::Type::f64: return Kind::number;
    case Value::Type::string: return Kind::string;
    case Value::Type::array: return Kind::array;
    case Value::Type::object: return Kind::object;
  }
  return Kind::null;
}

}  // namespace

std::string describe(Kind k) {
  switch (k) {
    case Kind::array: return "sequence";
    case Kind::object: return "map";
    case Kind::null: return "null";
    case Kind::boolean: return "boolean";
    case Kind::number: return "number";
    case Kind::string: return "string";
  }
  return "value";
}

std::string describe(const Scalar& s) {
  std::string out;
  switch (s.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return s.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::number:
      switch (s.number.type) {
        case Number::Type::u64: return "integer `" + std::to_string(s.number.u) + "`";
        case Number::Type::i64: return "integer `" + std::to_string(s.number.i) + "`";
        case Number::Type::f64:
          out = "floating point `";
          append_double(out, s.number.d);
          out += "`";
          return out;
      }
      break;
    case Kind::string:
      out = "string ";
      append_quoted(out, s.string);
      return out;
    case Kind::array:
    case Kind::object: return describe(s.kind);
  }
  return out;
}

std::string Source::wrong_type(const Scalar& found, std::string_view expectation) {
  std::string message = "invalid type: " + describe(found) + ", expected ";
  message += expectation;
  return fail(message);
}

std::string Source::wrong_type(Kind kind, std::string_view expectation) {
  if (kind == Kind::array || kind == Kind::object) {
    std::string message = "invalid type: " + describe(kind) + ", expected ";
    message += expectation;
    return fail(message);
  }
  auto scalar = take_scalar();
  if (!scalar) return scalar.error();
  return wrong_type(*scalar, expectation);
}

// ---- TextSource

Result<void> TextSource::before_value() {
  if (!colon_pending_) return {};
  colon_pending_ = false;
  return tokens_.take_colon();
}

Result<Kind> TextSource::peek() {
  if (auto r = before_value(); !r) return std::unexpected(std::move(r.error()));
  return tokens_.peek_value();
}

Result<Scalar> TextSource::take_scalar() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  Scalar s;
  s.kind = *kind;
  switch (*kind) {
    case Kind::null: {
      if (auto r = tokens_.take_null(); !r) return std::unexpected(std::move(r.error()));
      break;
    }
    case Kind::boolean: {
      auto b = tokens_.take_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      s.boolean = *b;
      break;
    }
    case Kind::number: {
      auto n = tokens_.take_number();
      if (!n) return std::unexpected(std::move(n.error()));
      s.number = *n;
      break;
    }
    case Kind::string: {
      auto str = tokens_.take_string();
      if (!str) return std::unexpected(std::move(str.error()));
      s.string = *str;
      break;
    }
    case Kind::array:
    case Kind::object: return std::unexpected(tokens_.fail("expected a scalar value"));
  }
  return s;
}

Result<void> TextSource::enter_array() {
  if (auto r = before_value(); !r) return r;
  return tokens_.open_array();
}

Result<void> TextSource::enter_object() {
  if (auto r = before_value(); !r) return r;
  return tokens_.open_object();
}

Result<bool> TextSource::next_element() { return tokens_.next_element(); }

Result<std::optional<std::string_view>> TextSource::next_key() {
  auto key = tokens_.next_key();
  if (key && *key) colon_pending_ = true;
  return key;
}

Result<void> TextSource::skip() {
  if (auto r = before_value(); !r) return r;
  return tokens_.skip_value();
}

Result<Value> TextSource::take_value() {
  if (auto r = before_value(); !r) return std::unexpected(std::move(r.error()));
  return tokens_.take_value();
}

// ---- ValueSource

Result<Kind> ValueSource::peek() { return kind_of(*pending_); }

Result<Scalar> ValueSource::take_scalar() {
  const Value& v = *pending_;
  pending_ = nullptr;
  Scalar s;
  s.kind = kind_of(v);
  switch (v.type()) {
    case Value::Type::boolean: s.boolean = *v.as_bool(); break;
    case Value::Type::u64: s.number.type = Number::Type::u64, s.number.u = *v.as_u64(); break;
    case Value::Type::i64:
      // A non-negative i64 made in code reads as the u64 a parser would have made.
      if (*v.as_i64() >= 0) s.number.type = Number::Type::u64, s.number.u = *v.as_u64();
      else s.number.type = Number::Type::i64, s.number.i = *v.as_i64();
      break;
    case Value::Type::f64: s.number.type = Number::Type::f64, s.number.d = *v.as_double(); break;
    case Value::Type::string: s.string = *v.as_string(); break;
    default: break;
  }
  return s;
}

Result<void> ValueSource::enter_array() {
  stack_.push_back(Frame{pending_, 0});
  pending_ = nullptr;
  return {};
}

Result<void> ValueSource::enter_object() {
  stack_.push_back(Frame{pending_, 0});
  pending_ = nullptr;
  return {};
}

Result<bool> ValueSource::next_element() {
  Frame& top = stack_.back();
  const auto& elements = *top.container->as_array();
  if (top.next < elements.size()) {
    pending_ = &elements[top.next++];
    return true;
  }
  stack_.pop_back();
  return false;
}

Result<std::optional<std::string_view>> ValueSource::next_key() {
  Frame& top = stack_.back();
  const auto& members = *top.container->as_object();
  if (top.next < members.size()) {
    const Member& m = members[top.next++];
    pending_ = &m.value;
    return std::optional<std::string_view>(m.key);
  }
  stack_.pop_back();
  return std::optional<std::string_view>();
}

Result<void> ValueSource::skip() {
  pending_ = nullptr;
  return {};
}

Result<Value> ValueSource::take_value() {
  Value v = *pending_;
  pending_ = nullptr;
  return v;
}

std::string ValueSource::too_many_elements() {
  return "invalid length " + std::to_string(stack_.back().container->as_array()->size()) +
         ", expected fewer elements in array";
}

}  // namespace tavlen::json
