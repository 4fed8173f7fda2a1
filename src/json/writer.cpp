/*
 * Turns values into JSON text by appending to one growing string. Each value and key first passes
 * through before_value, which reads a stack with one flag per open container to decide on comma,
 * line break and indentation, so callers never write separators. The tree walk in value drives the
 * same token methods that other code can call directly. append_string and append_double know
 * nothing of that state, and unreadable_part is a separate walk that writes nothing. Callers must
 * close containers in reverse order of opening and follow each key with one value.
 */
#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "json/tokenizer.h"
#include "platform/utf8.h"

namespace tavlen::json {

// Copies each stretch of plain bytes with a single append and stops only at a byte that needs an
// escape. Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole; their validity
// is not checked here but in unreadable_part.
void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  while (p != end) {
    const char* run = p;
    while (p != end) {
      // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
      // hence below 0x20, and escape them.
      unsigned char b = static_cast<unsigned char>(*p);
      if (b < 0x20 || b == '"' || b == '\\') break;
      ++p;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    unsigned char b = static_cast<unsigned char>(*p++);
    out.push_back('\\');
    switch (b) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\f': out.push_back('f'); break;
      case '\n': out.push_back('n'); break;
      case '\r': out.push_back('r'); break;
      case '\t': out.push_back('t'); break;
      default:
        out += "u00";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
  }
  out.push_back('"');
}

// Lets to_chars find the shortest digits that read back to the same double, then lays them out
// again. For 1234.5 the buffer holds 1.2345e+03, which gives the digits 12345 and the exponent 3.
void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // A shortest form has at most 17 digits, so with sign, point and exponent it fits here, and the
  // digits alone fit in the 32 bytes below.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  // buf holds "[-]d[.ddd]e[+-]xx": split it into sign, digits and decimal exponent.
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  std::size_t e_at = text.find('e');
  char digits[32];
  std::size_t n = 0;
  for (std::size_t i = 0; i < e_at; ++i)
    if (text[i] != '.') digits[n++] = text[i];
  int exponent = 0;
  std::string_view exp_text = text.substr(e_at + 1);
  // from_chars takes a leading minus but no plus; with the plus left in, the exponent would stay
  // 0.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      // All digits lie before the point: 1500 has the digits 15 and whole = 4, so two zeros are
      // added and the result is 1500.0. Zero comes out as 0.0.
      if (n <= whole) {
        out.append(digits, n);
        out.append(whole - n, '0');
        out += ".0";
      } else {
        out.append(digits, whole);
        out.push_back('.');
        out.append(digits + whole, n - whole);
      }
    } else {
      out += "0.";
      // For 0.0025 the digits are 25 and the exponent is -3, so two zeros go between the point and
      // the digits.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('e');
  // to_string writes neither a plus nor padding, so e+20 becomes e20 and e-07 becomes e-7.
  out += std::to_string(exponent);
}

// The value after a key gets no separator, because the key already wrote the comma and the line
// break for the whole member. A value outside any container gets none either.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_.push_back(',');
  // The first child finds false and writes no comma; setting the flag gives later children theirs
  // and tells close that the container is not empty.
  has_members_.back() = true;
  if (layout_ == Layout::indented) {
    out_.push_back('\n');
    out_.append(2 * has_members_.size(), ' ');
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t n) {
  before_value();
  // No 64-bit integer needs more than 20 characters, sign included, so the conversion cannot run
  // out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out_.append(buf, end);
}

void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out_.append(buf, end);
}

void Writer::number(double d) {
  before_value();
  append_double(out_, d);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  // Pushed only after before_value, which must still see the surrounding container's flag to place
  // the comma.
  has_members_.push_back(false);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_members_.push_back(false);
}

// Needs an open container, since back and pop_back on an empty vector are undefined. The flag is
// popped before indenting, so the bracket lines up with the line that opened the container.
void Writer::close(char bracket) {
  bool had = has_members_.back();
  has_members_.pop_back();
  if (had && layout_ == Layout::indented) {
    out_.push_back('\n');
    out_.append(2 * has_members_.size(), ' ');
  }
  out_.push_back(bracket);
}

void Writer::end_array() { close(']'); }
void Writer::end_object() { close('}'); }

void Writer::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_ += layout_ == Layout::indented ? ": " : ":";
  after_key_ = true;
}

// Uses its own stack instead of recursion, so deep nesting costs heap and not call stack. Each
// pass writes one value, then climbs through finished containers, closing them, until it finds a
// next child or the stack is empty.
void Writer::value(const Value& root, bool sorted_keys) {
  // Iterative walk: each frame is an open container and the position of its next child.
  struct Frame {
    const Value* container;
    std::size_t next;
    std::vector<const Member*> order;  // sorted members, for canonical output
  };
  std::vector<Frame> stack;
  const Value* v = &root;
  for (;;) {
    switch (v->type()) {
      case Value::Type::null: null(); break;
      case Value::Type::boolean: boolean(*v->as_bool()); break;
      case Value::Type::i64: integer(*v->as_i64()); break;
      case Value::Type::u64: unsigned_integer(*v->as_u64()); break;
      case Value::Type::f64: number(*v->as_double()); break;
      case Value::Type::string: string(*v->as_string()); break;
      case Value::Type::array:
        begin_array();
        stack.push_back(Frame{v, 0, {}});
        break;
      case Value::Type::object: {
        begin_object();
        Frame frame{v, 0, {}};
        if (sorted_keys) {
          // Sorting pointers copies no member and leaves the value's own order alone.
          for (const Member& m : *v->as_object()) frame.order.push_back(&m);
          std::sort(frame.order.begin(), frame.order.end(),
                    [](const Member* a, const Member* b) { return a->key < b->key; });
        }
        stack.push_back(std::move(frame));
        break;
      }
    }
    v = nullptr;
    while (!stack.empty() && !v) {
      Frame& top = stack.back();
      if (auto* a = top.container->as_array()) {
        if (top.next < a->size()) {
          // The position moves on before the child is visited, because a child container pushes a
          // frame, and that may relocate the one top refers to.
          v = &(*a)[top.next++];
        } else {
          end_array();
          stack.pop_back();
        }
      } else {
        const auto& members = *top.container->as_object();
        if (top.next < members.size()) {
          const Member& m = sorted_keys ? *top.order[top.next] : members[top.next];
          ++top.next;
          key(m.key);
          v = &m.value;
        } else {
          end_object();
          stack.pop_back();
        }
      }
    }
    if (!v) return;
  }
}

std::string write_compact(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

std::string write_canonical(const Value& v) {
  Writer w;
  w.value(v, true);
  return w.take();
}

// Stops at the first problem it meets. Children are taken from the back of the list, so of several
// problems the one reported need not be the first in the text.
std::optional<std::string> unreadable_part(const Value& root) {
  std::vector<std::pair<const Value*, std::size_t>> todo{{&root, 0}};  // a value and its containers' count
  while (!todo.empty()) {
    const auto [v, depth] = todo.back();
    todo.pop_back();
    if (v->type() == Value::Type::f64 && !std::isfinite(*v->as_double())) return "a number is not finite";
    if (v->is_string() && !platform::is_valid_utf8(*v->as_string())) return "a text is not UTF-8";
    // depth counts the containers around v. With a limit of 512, a container already inside 512
    // others is refused, while a number or string at that place passes.
    if ((v->is_array() || v->is_object()) && depth + 1 > kMaxDepth) return "nesting deeper than 512 levels";
    if (const auto* array = v->as_array())
      for (const Value& item : *array) todo.emplace_back(&item, depth + 1);
    if (const auto* object = v->as_object()) {
      for (const Member& member : *object) {
        if (!platform::is_valid_utf8(member.key)) return "a text is not UTF-8";
        todo.emplace_back(&member.value, depth + 1);
      }
    }
  }
  return std::nullopt;
}

}  // namespace tavlen::json
