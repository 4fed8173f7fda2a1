// The pull interface the record readers read from, with its two implementations: TextSource (JSON
// text through a Tokenizer: positions in every message, repeated keys reported, an extra array
// element is "trailing characters") and ValueSource (a parsed Value: no positions, keys already
// unique, an extra array element is "invalid length {n}, expected fewer elements in array"). One
// record description thus reads both ways with the same messages. Not thread-safe; no locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/tokenizer.h"
#include "json/value.h"

namespace tavlen::json {

// A value that is not an array or object. `string` is valid until the source's next call.
struct Scalar {
  Kind kind = Kind::null;
  bool boolean = false;
  Number number;
  std::string_view string;
};

// How a message names what was found: "null", "boolean `true`", "integer `-5`",
// "floating point `1.0`", "string \"a\\\"b\"", "sequence", "map".
std::string describe(const Scalar& s);
std::string describe(Kind k);  // for arrays and objects

class Source {
 public:
  virtual ~Source() = default;
  // The kind of the next value; nothing of it is consumed.
  virtual Result<Kind> peek() = 0;
  // Consumes the next value, which must not be an array or object.
  virtual Result<Scalar> take_scalar() = 0;
  // Consumes the `[` / `{` of the next value.
  virtual Result<void> enter_array() = 0;
  virtual Result<void> enter_object() = 0;
  // True when the array holds another element (read it next); false at its end (consumed).
  virtual Result<bool> next_element() = 0;
  // The next member's key (its value is read next), or nothing at the object's end (consumed).
  // The key is valid until the next call.
  virtual Result<std::optional<std::string_view>> next_key() = 0;
  // Skips or takes the next value whole.
  virtual Result<void> skip() = 0;
  virtual Result<Value> take_value() = 0;
  // `message` with the position where the source stands, where it has positions.
  virtual std::string fail(std::string_view message) = 0;
  // The message for an array that holds more elements than wanted, after next_element answered
  // true for the first extra one.
  virtual std::string too_many_elements() = 0;
  // Whether a key can occur twice (text) and must be refused.
  virtual bool may_repeat_keys() const = 0;
  // The message for an enumeration given something other than a string or an object: from text
  // "expected value" at that value's first byte, from a value "invalid type: {found}, expected
  // variant identifier".
  virtual std::string not_a_variant(Kind kind) = 0;

  // "invalid type: {found}, expected {expectation}" for the next value (consumed unless it is an
  // array or object, so the position is after a scalar and before a bracket).
  std::string wrong_type(Kind kind, std::string_view expectation);
  std::string wrong_type(const Scalar& found, std::string_view expectation);
};

class TextSource final : public Source {
 public:
  explicit TextSource(Tokenizer& tokens) : tokens_(tokens) {}
  Result<Kind> peek() override;
  Result<Scalar> take_scalar() override;
  Result<void> enter_array() override;
  Result<void> enter_object() override;
  Result<bool> next_element() override;
  Result<std::optional<std::string_view>> next_key() override;
  Result<void> skip() override;
  Result<Value> take_value() override;
  std::string fail(std::string_view message) override { return tokens_.fail(message); }
  std::string too_many_elements() override { return tokens_.fail_ahead("trailing characters"); }
  bool may_repeat_keys() const override { return true; }
  std::string not_a_variant(Kind) override { return tokens_.fail_ahead("expected value"); }

 private:
  Result<void> before_value();
  Tokenizer& tokens_;
  bool colon_pending_ = false;
};

class ValueSource final : public Source {
 public:
  explicit ValueSource(const Value& root) : pending_(&root) {}
  Result<Kind> peek() override;
  Result<Scalar> take_scalar() override;
  Result<void> enter_array() override;
  Result<void> enter_object() override;
  Result<bool> next_element() override;
  Result<std::optional<std::string_view>> next_key() override;
  Result<void> skip() override;
  Result<Value> take_value() override;
  std::string fail(std::string_view message) override { return std::string(message); }
  std::string too_many_elements() override;
  bool may_repeat_keys() const override { return false; }
  std::string not_a_variant(Kind kind) override { return wrong_type(kind, "variant identifier"); }

 private:
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  const Value* pending_;
  std::vector<Frame> stack_;
};

}  // namespace tavlen::json
