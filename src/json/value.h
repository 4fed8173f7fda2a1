// A parsed JSON value: null, boolean, signed or unsigned 64-bit integer, double, string, array, or
// object. Objects keep their members in the order they were read or added, and hold each key once.
// A plain value type: copied whole, no sharing, no locks; safe to use from one thread at a time.
// Copying, comparing and destroying recurse once per nesting level; values read from text are at
// most 512 levels deep (the reader refuses deeper ones), and writing never recurses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavlen::json {

struct Member;

class Value {
 public:
  enum class Type : std::uint8_t { null, boolean, i64, u64, f64, string, array, object };
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;  // member order kept; each key once

  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(int n);
  Value(long n);
  Value(long long n);
  Value(unsigned n);
  Value(unsigned long n);
  Value(unsigned long long n);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a);
  Value(Object o);  // a later repeated key replaces the earlier one's value

  static Value array();
  static Value object();

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::null; }
  bool is_bool() const { return type() == Type::boolean; }
  bool is_integer() const { return type() == Type::i64 || type() == Type::u64; }
  bool is_number() const { return is_integer() || type() == Type::f64; }
  bool is_string() const { return type() == Type::string; }
  bool is_array() const { return type() == Type::array; }
  bool is_object() const { return type() == Type::object; }

  // Typed views: nothing when the value is of another kind. as_i64 / as_u64 take any integer that
  // fits; as_double takes any number.
  std::optional<bool> as_bool() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<double> as_double() const;
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  std::string* as_string() { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }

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
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// Defined here, where Member is complete.
inline Value::Value() = default;
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(int n) : data_(static_cast<std::int64_t>(n)) {}
inline Value::Value(long n) : data_(static_cast<std::int64_t>(n)) {}
inline Value::Value(long long n) : data_(static_cast<std::int64_t>(n)) {}
inline Value::Value(unsigned n) : data_(static_cast<std::uint64_t>(n)) {}
inline Value::Value(unsigned long n) : data_(static_cast<std::uint64_t>(n)) {}
inline Value::Value(unsigned long long n) : data_(static_cast<std::uint64_t>(n)) {}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(std::nullptr_t) {}
inline Value Value::array() { return Value(Array{}); }
inline Value Value::object() { return Value(Object{}); }

}  // namespace tavlen::json
