#include "json/value.h"

#include <limits>
#include <unordered_map>

namespace tavlen::json {

namespace {

// Merges repeated keys: the first position stays, the last value wins.
void merge_repeated_keys(Value::Object& members) {
  const std::size_t n = members.size();
  if (n < 2) return;
  std::vector<std::size_t> target(n);
  bool repeated = false;
  if (n <= 16) {
    for (std::size_t i = 0; i < n; ++i) {
      target[i] = i;
      for (std::size_t j = 0; j < i; ++j) {
        if (target[j] == j && members[j].key == members[i].key) {
          target[i] = j;
          repeated = true;
          break;
        }
      }
    }
  } else {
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
      members[new_index[target[i]]].value = std::move(members[i].value);
    }
  }
  members.resize(out);
}

}  // namespace

Value::Value(Object o) {
  merge_repeated_keys(o);
  data_ = std::move(o);
}

std::optional<bool> Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&data_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  if (auto* i = std::get_if<std::int64_t>(&data_)) {
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
  }
  return std::nullopt;
}

std::optional<double> Value::as_double() const {
  if (auto* d = std::get_if<double>(&data_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  return std::nullopt;
}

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
  if (is_null()) data_ = Object{};
  auto* o = as_object();
  if (!o) return;
  for (Member& m : *o) {
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  }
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
  if (is_null()) data_ = Array{};
  if (auto* a = as_array()) a->push_back(std::move(value));
}

bool operator==(const Value& a, const Value& b) {
  if (a.is_integer() && b.is_integer()) {
    auto ai = a.as_i64(), bi = b.as_i64();
    if (ai && bi) return *ai == *bi;
    auto au = a.as_u64(), bu = b.as_u64();
    return au && bu && *au == *bu;
  }
  return a.data_ == b.data_;
}

}  // namespace tavlen::json
