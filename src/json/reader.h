// Reading JSON text into a Value. Exactly one value, blanks around it allowed. Integers are held
// exactly as u64 (non-negative) or i64 (negative); an integer beyond 64 bits becomes a double, "-0"
// is the double -0.0, a number too large for a double fails with "number out of range". An object
// that repeats a key keeps the key's first place and its last value. Nesting deeper than 512 levels
// fails. Messages end with " at line {l} column {c}". No state; thread-safe.
#pragma once

#include <string_view>

#include "json/tokenizer.h"
#include "json/value.h"

namespace tavlen::json {

Result<Value> parse(std::string_view text);

}  // namespace tavlen::json
