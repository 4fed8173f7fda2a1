// A parsed JSON value: null, boolean, signed or unsigned 64-bit integer, double, string, array, or
// object. Objects keep their members in the order they were read or added, and hold each key once.
// A plain value type: copied whole, no sharing, no locks; safe to use from one thread at a time.
// Copying, comparing and destroying recurse once per nesting level; values read from text are at
// most 512 levels deep (the reader refuses deeper ones), and writing never recurses.
//
// Sixteen bytes, so that a parsed text costs a small multiple of its size: a string of up to 14
// bytes is held inside the value, a longer one in one block of its exact size; an array or object
// holds its List (json/list.h), one pointer, no block while it is empty. A moved-from value is
// null, and a value's bytes may move (it is relocatable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "json/list.h"

namespace tavlen::json {

struct Member;

class Value {
 public:
  enum class Type : std::uint8_t { null, boolean, i64, u64, f64, string, array, object };
  using Array = List<Value>;
  using Object = List<Member>;  // member order kept; each key once

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b);
  Value(int n) : Value(static_cast<std::int64_t>(n), Type::i64) {}
  Value(long n) : Value(static_cast<std::int64_t>(n), Type::i64) {}
  Value(long long n) : Value(static_cast<std::int64_t>(n), Type::i64) {}
  Value(unsigned n) : Value(static_cast<unsigned long long>(n)) {}
  Value(unsigned long n) : Value(static_cast<unsigned long long>(n)) {}
  Value(unsigned long long n);
  Value(double d);
  Value(std::string_view s);
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(Array a);
  Value(Object o);  // a later repeated key replaces the earlier one's value

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Type type() const { return static_cast<Type>(bytes_[kTag] & kTypeBits); }
  bool is_null() const { return type() == Type::null; }
  bool is_bool() const { return type() == Type::boolean; }
  bool is_integer() const { return type() == Type::i64 || type() == Type::u64; }
  bool is_number() const { return is_integer() || type() == Type::f64; }
  bool is_string() const { return type() == Type::string; }
  bool is_array() const { return type() == Type::array; }
  bool is_object() const { return type() == Type::object; }

  // Typed views: nothing when the value is of another kind. as_i64 / as_u64 take any integer that
  // fits; as_double takes any number. A string's view lives while the value is neither changed
  // nor moved (a short string lives inside the value).
  std::optional<bool> as_bool() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<double> as_double() const;
  std::optional<std::string_view> as_string() const;
  const Array* as_array() const;
  Array* as_array();
  const Object* as_object() const;
  Object* as_object();

  // Object members by key (exact bytes). find gives null when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a member, replacing an existing one in place or appending; a null value becomes an object
  // first. Does nothing on a value of another kind.
  void set(std::string_view key, Value value);
  // Removes a member; true when one was there.
  bool erase(std::string_view key);
  // Appends to an array; a null value becomes an array first. Does nothing on another kind.
  void push_back(Value value);

  // Integers compare by value whatever their kind (5 as i64 equals 5 as u64); an integer never
  // equals a double. Objects compare member by member in order.
  friend bool operator==(const Value& a, const Value& b);

 private:
  // bytes_[0, 8): the number, the long string's block or the List; or bytes_[0, 14): a short
  // string, its length in bytes_[14]. bytes_[15]: the type, and kLongText for a string in a block.
  static constexpr std::size_t kShortText = 14;
  static constexpr std::size_t kShortLength = 14;
  static constexpr std::size_t kTag = 15;
  static constexpr unsigned char kTypeBits = 0x07;
  static constexpr unsigned char kLongText = 0x08;

  Value(std::int64_t n, Type type);

  template <class T>
  T word() const {
    T out;
    std::memcpy(&out, bytes_, sizeof out);
    return out;
  }
  template <class T>
  void set_word(T in) {
    std::memcpy(bytes_, &in, sizeof in);
  }
  void set_tag(Type type, unsigned char flags = 0) {
    bytes_[kTag] = static_cast<unsigned char>(static_cast<unsigned char>(type) | flags);
  }
  template <class L>
  L* list() {
    return std::launder(reinterpret_cast<L*>(bytes_));
  }
  template <class L>
  const L* list() const {
    return std::launder(reinterpret_cast<const L*>(bytes_));
  }
  void release() noexcept;  // frees what the value owns and makes it null
  void copy_from(const Value& other);

  alignas(8) unsigned char bytes_[16] = {};
};

template <>
inline constexpr bool kRelocatable<Value> = true;

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

}  // namespace tavlen::json
