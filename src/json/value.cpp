/*
 * Stores each value as sixteen raw bytes: a payload and a last byte holding the type tag, which
 * the views, copying, comparing and release consult before touching the payload. Constructors
 * write the payload and then the tag; from then on the value owns its long-text block or list
 * until release frees it. Moves hand over the bytes and zero the source, since all-zero bytes read
 * as null. Key lookup and editing scan an object's members in order, relying on each key being
 * present once.
 */
#include "json/value.h"

#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

namespace tavlen::json {

namespace {

// Merges repeated keys: the first position stays, the last value wins.
void merge_repeated_keys(Value::Object& members) {
  // target[i] is the index of the first member with the same key, or i itself for a first
  // occurrence. With a=1, a=2, b=3, target is 0, 0, 2; the value 2 moves into member 0, b shifts
  // down to place 1, and the list is cut to two members.
  const std::size_t n = members.size();
  if (n < 2) return;
  std::vector<std::size_t> target(n);
  bool repeated = false;
  if (n <= 16) {
    for (std::size_t i = 0; i < n; ++i) {
      target[i] = i;
      // Up to 16 members, a pairwise scan avoids building a hash map. Only first occurrences are
      // compared, so target never points at another repeat.
      for (std::size_t j = 0; j < i; ++j) {
        if (target[j] == j && members[j].key == members[i].key) {
          target[i] = j;
          repeated = true;
          break;
        }
      }
    }
  } else {
    // The map's keys are views into the members' own strings, so no member may move while it is in
    // use; the compaction starts after it is gone.
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto [it, fresh] = first.emplace(members[i].key, i);
      target[i] = it->second;
      repeated |= !fresh;
    }
  }
  if (!repeated) return;
  std::vector<std::size_t> new_index(n);
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (target[i] == i) {
      new_index[i] = out;
      if (out != i) members[out] = std::move(members[i]);
      ++out;
    } else {
      // A first occurrence precedes its repeats, so its new_index is already set. Later repeats
      // overwrite earlier ones, which makes the last value win.
      members[new_index[target[i]]].value = std::move(members[i].value);
    }
  }
  members.truncate(out);
}

}  // namespace

namespace {

// A string longer than a value holds: its length, then its bytes.
struct LongText {
  std::size_t size;
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

LongText* make_long_text(std::string_view s) {
  // Header and text share one allocation, so a single operator delete frees both. No terminating
  // zero is stored; the length is what bounds the text.
  auto* block = static_cast<LongText*>(::operator new(sizeof(LongText) + s.size()));
  block->size = s.size();
  std::memcpy(block->data(), s.data(), s.size());
  return block;
}

}  // namespace

Value::Value(std::int64_t n, Type type) {
  set_word(n);
  set_tag(type);
}

Value::Value(bool b) {
  set_word(static_cast<std::uint64_t>(b));
  set_tag(Type::boolean);
}

Value::Value(unsigned long long n) {
  set_word(static_cast<std::uint64_t>(n));
  set_tag(Type::u64);
}

Value::Value(double d) {
  set_word(d);
  set_tag(Type::f64);
}

Value::Value(std::string_view s) {
  // 14 bytes still fit inline; 15 need a block.
  if (s.size() <= kShortText) {
    std::memcpy(bytes_, s.data(), s.size());
    bytes_[kShortLength] = static_cast<unsigned char>(s.size());
    set_tag(Type::string);
  } else {
    set_word(make_long_text(s));
    // The flag sits outside the type bits: string is 5, so the tag becomes 5 | 8 = 13, and masking
    // with 7 gives 5 again.
    set_tag(Type::string, kLongText);
  }
}

Value::Value(Array a) {
  ::new (static_cast<void*>(bytes_)) Array(std::move(a));
  set_tag(Type::array);
}

Value::Value(Object o) {
  // Merging comes first because find, set and erase stop at the first match.
  merge_repeated_keys(o);
  ::new (static_cast<void*>(bytes_)) Object(std::move(o));
  set_tag(Type::object);
}

Value::Value(const Value& other) { copy_from(other); }

Value::Value(Value&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  // Without this both values would own the same block or list and free it twice.
  std::memset(other.bytes_, 0, sizeof other.bytes_);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is finished before anything is released, so a failed allocation leaves this value
    // unchanged.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside what this value owns: take its bytes before releasing.
    unsigned char taken[sizeof bytes_];
    std::memcpy(taken, other.bytes_, sizeof taken);
    // If `other` is an element of this value's own array, release destroys it; being null by then,
    // it cannot free what `taken` now holds.
    std::memset(other.bytes_, 0, sizeof other.bytes_);
    release();
    std::memcpy(bytes_, taken, sizeof bytes_);
  }
  return *this;
}

Value::~Value() { release(); }

void Value::release() noexcept {
  switch (type()) {
    case Type::string:
      if (bytes_[kTag] & kLongText) ::operator delete(word<LongText*>());
      break;
    case Type::array: list<Array>()->~Array(); break;
    case Type::object: list<Object>()->~Object(); break;
    default: break;
  }
  std::memset(bytes_, 0, sizeof bytes_);
}

// Expects a value that owns nothing yet, because the old bytes are overwritten without a release.
void Value::copy_from(const Value& other) {
  switch (other.type()) {
    case Type::string:
      if (other.bytes_[kTag] & kLongText) {
        set_word(make_long_text(*other.as_string()));
        bytes_[kTag] = other.bytes_[kTag];
        return;
      }
      break;
    case Type::array:
      ::new (static_cast<void*>(bytes_)) Array(*other.list<Array>());
      set_tag(Type::array);
      return;
    case Type::object:
      ::new (static_cast<void*>(bytes_)) Object(*other.list<Object>());
      set_tag(Type::object);
      return;
    default: break;
  }
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);  // nothing owned: the bytes are the value
}

std::optional<bool> Value::as_bool() const {
  if (type() != Type::boolean) return std::nullopt;
  return word<std::uint64_t>() != 0;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (type() == Type::i64) return word<std::int64_t>();
  if (type() == Type::u64) {
    auto u = word<std::uint64_t>();
    // 9223372036854775807 is the largest u64 that passes; one more gives nothing.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (type() == Type::u64) return word<std::uint64_t>();
  if (type() == Type::i64) {
    auto i = word<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<double> Value::as_double() const {
  switch (type()) {
    case Type::f64: return word<double>();
    case Type::i64: return static_cast<double>(word<std::int64_t>());
    // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
    case Type::u64: return static_cast<double>(word<std::uint64_t>());
    default: return std::nullopt;
  }
}

std::optional<std::string_view> Value::as_string() const {
  if (type() != Type::string) return std::nullopt;
  if (bytes_[kTag] & kLongText) {
    LongText* block = word<LongText*>();
    return std::string_view(block->data(), block->size);
  }
  return std::string_view(reinterpret_cast<const char*>(bytes_), bytes_[kShortLength]);
}

const Value::Array* Value::as_array() const {
  return type() == Type::array ? list<Array>() : nullptr;
}

Value::Array* Value::as_array() { return type() == Type::array ? list<Array>() : nullptr; }

const Value::Object* Value::as_object() const {
  return type() == Type::object ? list<Object>() : nullptr;
}

Value::Object* Value::as_object() { return type() == Type::object ? list<Object>() : nullptr; }

const Value* Value::find(std::string_view key) const {
  if (auto* o = as_object()) {
    for (const Member& m : *o)
      if (m.key == key) return &m.value;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

void Value::set(std::string_view key, Value value) {
  if (is_null()) *this = Value(Object{});
  auto* o = as_object();
  if (!o) return;
  for (Member& m : *o) {
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  }
  // Reached only after the whole scan found no such key, which keeps keys unique.
  o->push_back(Member{std::string(key), std::move(value)});
}

bool Value::erase(std::string_view key) {
  auto* o = as_object();
  if (!o) return false;
  for (auto it = o->begin(); it != o->end(); ++it) {
    if (it->key == key) {
      o->erase(it);
      return true;
    }
  }
  return false;
}

void Value::push_back(Value value) {
  if (is_null()) *this = Value(Array{});
  if (auto* a = as_array()) a->push_back(std::move(value));
}

bool operator==(const Value& a, const Value& b) {
  if (a.is_integer() && b.is_integer()) {
    auto ai = a.as_i64(), bi = b.as_i64();
    if (ai && bi) return *ai == *bi;
    // At least one side is above the i64 range here. A negative other side has no u64 view, so -1
    // never equals a huge u64.
    auto au = a.as_u64(), bu = b.as_u64();
    return au && bu && *au == *bu;
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::null: return true;
    case Value::Type::boolean: return a.as_bool() == b.as_bool();
    // Floating-point rules apply: 0.0 equals -0.0, and NaN differs even from itself.
    case Value::Type::f64: return a.word<double>() == b.word<double>();
    case Value::Type::string: return a.as_string() == b.as_string();
    case Value::Type::array: return *a.as_array() == *b.as_array();
    case Value::Type::object: return *a.as_object() == *b.as_object();
    default: return false;
  }
}

}  // namespace tavlen::json
