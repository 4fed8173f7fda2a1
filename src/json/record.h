// Declarative records: a record type is described once, and its reader (from JSON text, from a
// byte stream, from a parsed Value) and its writer come from that description.
//
//   struct RecentVault { std::string path; std::string name; std::uint64_t opened_at = 0; };
//   template <> struct tavlen::json::Describe<RecentVault> {
//     static constexpr auto record = json::record<RecentVault>("RecentVault",
//         json::field("path", &RecentVault::path),
//         json::field("name", &RecentVault::name),
//         json::field("openedAt", &RecentVault::opened_at));
//   };
//
// Field types: std::string, bool, std::int64_t, std::uint64_t, std::uint32_t, std::uint16_t,
// std::uint8_t, double, json::Value, std::optional<T>, std::vector<T>, std::pair<A, B> (a tuple of
// size 2), std::map / std::unordered_map from std::string (a JSON object; a key repeated in text
// keeps its last value), a described record, a described enumeration.
//
// Presence: a field is required, unless its type is std::optional (optional: an absent key or
// null gives no value, but in the array form its position must be there) or it is marked
// `.defaulted()` (an absent key keeps the member's default; in the array form trailing defaulted
// fields may be left off). Writing: every field in declaration order; `.omit_when_empty()` leaves a
// field out when it equals a value-initialised member (an empty optional, 0, "").
//
// Reading: a record is a JSON object (keys exact, unknown keys skipped, a repeated key in text
// refused, the first missing required field in declaration order reported when the object ends) or
// a JSON array of the fields by position. Enumerations are described with `variants`:
//
//   template <> struct tavlen::json::Describe<BroughtInState> {
//     static constexpr auto variants = std::to_array<json::Variant<BroughtInState>>(
//         {{"own", BroughtInState::own}, {"free", BroughtInState::free}});
//   };
//
// and read from a string holding the name or an object whose one key is the name, with value null;
// anything else fails, from text with "expected value", from a Value with "invalid type: {found},
// expected variant identifier".
// All functions are pure; no locks.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/source.h"
#include "json/tokenizer.h"
#include "json/value.h"
#include "json/writer.h"

namespace tavlen::json {

// Specialise for a record (`static constexpr auto record = json::record<T>(...)`) or an
// enumeration (`static constexpr auto variants = ...`).
template <class T>
struct Describe;

enum class Presence : std::uint8_t { required, optional, defaulted };

template <class C, class M>
struct Field {
  using Class = C;
  using Member = M;
  std::string_view key;
  M C::*member;
  Presence presence;
  bool omit_empty = false;

  constexpr Field defaulted() const {
    Field f = *this;
    f.presence = Presence::defaulted;
    return f;
  }
  constexpr Field omit_when_empty() const {
    Field f = *this;
    f.omit_empty = true;
    return f;
  }
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  return Field<C, M>{key, member, is_optional_v<M> ? Presence::optional : Presence::required};
}

template <class T, class... Fields>
struct RecordDescription {
  std::string_view name;
  std::tuple<Fields...> fields;
  static constexpr std::size_t size = sizeof...(Fields);
};

template <class T, class... Fields>
constexpr RecordDescription<T, Fields...> record(std::string_view name, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::Class, T> && ...), "fields of another type");
  return RecordDescription<T, Fields...>{name, std::tuple<Fields...>(fields...)};
}

template <class E>
struct Variant {
  std::string_view name;
  E value;
};

template <class T>
concept DescribedRecord = requires { Describe<T>::record.fields; };
template <class T>
concept DescribedEnum = requires { Describe<T>::variants; };

// Reads and writes one field type. Specialised below for every supported type.
template <class T>
struct Codec;

namespace detail {

std::string unknown_variant(std::string_view found, const std::string_view* names, std::size_t count);
std::string invalid_length(std::size_t found, std::string_view expectation);
std::string struct_length_text(std::string_view name, std::size_t fields);
Result<std::uint64_t> unsigned_in_range(Source& src, const Scalar& s, std::uint64_t max,
                                        std::string_view name);
Result<std::int64_t> signed_in_range(Source& src, const Scalar& s, std::int64_t min,
                                     std::int64_t max, std::string_view name);

template <class T>
constexpr std::string_view integer_name() {
  constexpr std::string_view unsigned_names[] = {"u8", "u16", "u32", "u64"};
  constexpr std::string_view signed_names[] = {"i8", "i16", "i32", "i64"};
  constexpr std::size_t index = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  return std::is_unsigned_v<T> ? unsigned_names[index] : signed_names[index];
}

}  // namespace detail

template <>
struct Codec<std::string> {
  static Result<void> read(Source& src, std::string& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::string) return std::unexpected(src.wrong_type(*kind, "a string"));
    auto s = src.take_scalar();
    if (!s) return std::unexpected(std::move(s.error()));
    out.assign(s->string);
    return {};
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static Result<void> read(Source& src, bool& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::boolean) return std::unexpected(src.wrong_type(*kind, "a boolean"));
    auto s = src.take_scalar();
    if (!s) return std::unexpected(std::move(s.error()));
    out = s->boolean;
    return {};
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
struct Codec<T> {
  static constexpr std::string_view name = detail::integer_name<T>();
  static Result<void> read(Source& src, T& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::number) return std::unexpected(src.wrong_type(*kind, name));
    auto s = src.take_scalar();
    if (!s) return std::unexpected(std::move(s.error()));
    if constexpr (std::is_unsigned_v<T>) {
      auto n = detail::unsigned_in_range(src, *s, std::numeric_limits<T>::max(), name);
      if (!n) return std::unexpected(std::move(n.error()));
      out = static_cast<T>(*n);
    } else {
      auto n = detail::signed_in_range(src, *s, std::numeric_limits<T>::min(),
                                       std::numeric_limits<T>::max(), name);
      if (!n) return std::unexpected(std::move(n.error()));
      out = static_cast<T>(*n);
    }
    return {};
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_unsigned_v<T>) w.unsigned_integer(v);
    else w.integer(v);
  }
};

template <>
struct Codec<double> {
  static Result<void> read(Source& src, double& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::number) return std::unexpected(src.wrong_type(*kind, "f64"));
    auto s = src.take_scalar();
    if (!s) return std::unexpected(std::move(s.error()));
    switch (s->number.type) {
      case Number::Type::u64: out = static_cast<double>(s->number.u); break;
      case Number::Type::i64: out = static_cast<double>(s->number.i); break;
      case Number::Type::f64: out = s->number.d; break;
    }
    return {};
  }
  static void write(Writer& w, double v) { w.number(v); }
};

template <>
struct Codec<Value> {
  static Result<void> read(Source& src, Value& out) {
    auto v = src.take_value();
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
  }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<void> read(Source& src, std::optional<T>& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind == Kind::null) {
      if (auto s = src.take_scalar(); !s) return std::unexpected(std::move(s.error()));
      out.reset();
      return {};
    }
    out.emplace();
    return Codec<T>::read(src, *out);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<void> read(Source& src, std::vector<T>& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::array) return std::unexpected(src.wrong_type(*kind, "a sequence"));
    if (auto r = src.enter_array(); !r) return r;
    out.clear();
    for (;;) {
      auto more = src.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      out.emplace_back();
      if (auto r = Codec<T>::read(src, out.back()); !r) return r;
    }
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static Result<void> read(Source& src, std::pair<A, B>& out) {
    static constexpr std::string_view expectation = "a tuple of size 2";
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::array) return std::unexpected(src.wrong_type(*kind, expectation));
    if (auto r = src.enter_array(); !r) return r;
    for (std::size_t i = 0; i < 2; ++i) {
      auto more = src.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return std::unexpected(src.fail(detail::invalid_length(i, expectation)));
      auto r = i == 0 ? Codec<A>::read(src, out.first) : Codec<B>::read(src, out.second);
      if (!r) return r;
    }
    auto more = src.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more) return std::unexpected(src.too_many_elements());
    return {};
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
};

namespace detail {

// A JSON object read into a map from its keys; a repeated key keeps its last value.
template <class Map>
struct MapCodec {
  using T = typename Map::mapped_type;
  static Result<void> read(Source& src, Map& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::object) return std::unexpected(src.wrong_type(*kind, "a map"));
    if (auto r = src.enter_object(); !r) return r;
    out.clear();
    for (;;) {
      auto key = src.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return {};
      T value{};
      std::string name(**key);
      if (auto r = Codec<T>::read(src, value); !r) return r;
      out.insert_or_assign(std::move(name), std::move(value));
    }
  }
  static void write(Writer& w, const Map& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      Codec<T>::write(w, value);
    }
    w.end_object();
  }
};

}  // namespace detail

template <class T>
struct Codec<std::map<std::string, T>> : detail::MapCodec<std::map<std::string, T>> {};
template <class T>
struct Codec<std::unordered_map<std::string, T>> : detail::MapCodec<std::unordered_map<std::string, T>> {};

template <DescribedEnum E>
struct Codec<E> {
  static constexpr auto& variants = Describe<E>::variants;
  static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(variants)>>;
  static constexpr std::array<std::string_view, count> names = [] {
    std::array<std::string_view, count> out{};
    for (std::size_t i = 0; i < count; ++i) out[i] = variants[i].name;
    return out;
  }();

  static Result<void> pick(Source& src, std::string_view name, E& out) {
    for (const auto& v : variants) {
      if (v.name == name) {
        out = v.value;
        return {};
      }
    }
    return std::unexpected(src.fail(detail::unknown_variant(name, names.data(), count)));
  }

  static Result<void> read(Source& src, E& out) {
    static constexpr std::string_view single_key = "invalid value: map, expected map with a single key";
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind == Kind::string) {
      auto s = src.take_scalar();
      if (!s) return std::unexpected(std::move(s.error()));
      return pick(src, s->string, out);
    }
    if (*kind != Kind::object) return std::unexpected(src.not_a_variant(*kind));
    if (auto r = src.enter_object(); !r) return r;
    auto key = src.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return std::unexpected(src.fail(single_key));
    if (auto r = pick(src, **key, out); !r) return r;
    auto value = src.peek();
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value != Kind::null) return std::unexpected(src.wrong_type(*value, "unit variant"));
    if (auto s = src.take_scalar(); !s) return std::unexpected(std::move(s.error()));
    auto end = src.next_key();
    if (!end) return std::unexpected(std::move(end.error()));
    if (*end) return std::unexpected(src.fail(single_key));
    return {};
  }

  static void write(Writer& w, E v) {
    for (const auto& variant : variants) {
      if (variant.value == v) {
        w.string(variant.name);
        return;
      }
    }
    w.null();
  }
};

template <DescribedRecord T>
struct Codec<T> {
  static constexpr auto& description = Describe<T>::record;
  static constexpr std::size_t size = std::remove_cvref_t<decltype(description)>::size;
  static constexpr auto sequence = std::make_index_sequence<size>{};

  template <std::size_t I>
  static constexpr const auto& field() {
    return std::get<I>(description.fields);
  }

  template <std::size_t... I>
  static constexpr std::array<std::string_view, size> keys_of(std::index_sequence<I...>) {
    return {field<I>().key...};
  }
  template <std::size_t... I>
  static constexpr std::array<Presence, size> presence_of(std::index_sequence<I...>) {
    return {field<I>().presence...};
  }
  static constexpr std::array<std::string_view, size> keys = keys_of(sequence);
  static constexpr std::array<Presence, size> presence = presence_of(sequence);

  template <std::size_t... I>
  static Result<void> read_field(Source& src, T& out, std::size_t index, std::index_sequence<I...>) {
    Result<void> r;
    ((I == index ? (void)(r = read_member<I>(src, out)) : (void)0), ...);
    return r;
  }
  template <std::size_t I>
  static Result<void> read_member(Source& src, T& out) {
    using M = typename std::remove_cvref_t<decltype(field<I>())>::Member;
    return Codec<M>::read(src, out.*(field<I>().member));
  }

  static Result<void> read(Source& src, T& out) {
    auto kind = src.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind == Kind::object) return read_object(src, out);
    if (*kind == Kind::array) return read_array(src, out);
    std::string expectation = "struct ";
    expectation += description.name;
    return std::unexpected(src.wrong_type(*kind, expectation));
  }

  static Result<void> read_object(Source& src, T& out) {
    if (auto r = src.enter_object(); !r) return r;
    std::array<bool, size> seen{};
    for (;;) {
      auto key = src.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      std::size_t index = size;
      for (std::size_t i = 0; i < size; ++i) {
        if (keys[i] == **key) {
          index = i;
          break;
        }
      }
      if (index == size) {
        if (auto r = src.skip(); !r) return r;
        continue;
      }
      if (seen[index]) {
        std::string message = "duplicate field `";
        message += keys[index];
        message += "`";
        return std::unexpected(src.fail(message));
      }
      seen[index] = true;
      if (auto r = read_field(src, out, index, sequence); !r) return r;
    }
    for (std::size_t i = 0; i < size; ++i) {
      if (!seen[i] && presence[i] == Presence::required) {
        std::string message = "missing field `";
        message += keys[i];
        message += "`";
        return std::unexpected(src.fail(message));
      }
    }
    return {};
  }

  static Result<void> read_array(Source& src, T& out) {
    if (auto r = src.enter_array(); !r) return r;
    for (std::size_t i = 0; i < size; ++i) {
      auto more = src.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        for (std::size_t j = i; j < size; ++j) {
          if (presence[j] != Presence::defaulted) {
            return std::unexpected(src.fail(
                detail::invalid_length(i, detail::struct_length_text(description.name, size))));
          }
        }
        return {};
      }
      if (auto r = read_field(src, out, i, sequence); !r) return r;
    }
    auto more = src.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more) return std::unexpected(src.too_many_elements());
    return {};
  }

  template <std::size_t... I>
  static void write_fields(Writer& w, const T& v, std::index_sequence<I...>) {
    (write_member<I>(w, v), ...);
  }
  template <std::size_t I>
  static void write_member(Writer& w, const T& v) {
    constexpr const auto& f = field<I>();
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    const M& m = v.*(f.member);
    if constexpr (f.omit_empty) {
      if (m == M{}) return;
    }
    w.key(f.key);
    Codec<M>::write(w, m);
  }
  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_fields(w, v, sequence);
    w.end_object();
  }
};

// ---- Entry points

// Reads a T from the source's next value.
template <class T>
Result<T> read(Source& src) {
  T out{};
  if (auto r = Codec<T>::read(src, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

namespace detail {
template <class T>
Result<T> read_whole(Tokenizer& tokens) {
  TextSource src(tokens);
  auto out = read<T>(src);
  if (!out) return out;
  if (auto end = tokens.finish(); !end) return std::unexpected(std::move(end.error()));
  return out;
}
}  // namespace detail

// Reads a T from JSON text holding exactly one value (blanks around it allowed). Messages end with
// " at line {l} column {c}".
template <class T>
Result<T> read_text(std::string_view text) {
  Tokenizer tokens(text);
  return detail::read_whole<T>(tokens);
}

// The same from bytes read in pieces through a buffer (nothing held whole but what T keeps).
template <class T>
Result<T> read_stream(ByteReader& reader, std::size_t buffer_size = 8192) {
  Tokenizer tokens(reader, buffer_size);
  return detail::read_whole<T>(tokens);
}

// Reads a T from a parsed value (messages without positions).
template <class T>
Result<T> read_value(const Value& value) {
  ValueSource src(value);
  return read<T>(src);
}

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

// A T as JSON text: compact, or indented as the settings file is.
template <class T>
std::string write_text(const T& v, Layout layout = Layout::compact) {
  Writer w(layout);
  Codec<T>::write(w, v);
  return w.take();
}

// A T as a Value (member order as written).
template <class T>
Value to_value(const T& v) {
  return *parse(write_text(v));
}

}  // namespace tavlen::json
