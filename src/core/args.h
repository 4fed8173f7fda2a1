// Reading a call's JSON arguments, with the dispatcher's texts for a missing or unreadable
// argument ("invalid args `{key}` for command `{name}`: ..."). Pure; thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/call.h"
#include "json/record.h"
#include "json/value.h"

namespace tavlen::core {

// Wraps a reader's failure for `key` as the dispatcher's text:
// "invalid args `{key}` for command `{name}`: {inner}".
std::string invalid_args_text(std::string_view name, std::string_view key, std::string_view inner);

// The value under `key`: nullptr when the key is absent or the body holds no JSON object. Fails
// (already wrapped) on a bytes body, whatever the argument.
std::expected<const json::Value*, std::string> value_arg(const Call& call, std::string_view key);

// Reads the argument `key` as a T with the JSON layer's value reader (any type it describes:
// strings, numbers, lists, records). A std::optional<U> is none when the key is absent or null;
// any other T is required and fails with "command {name} missing required key {key}" when absent.
// Handlers read their arguments in parameter order and answer the first failure as is:
//   auto path = core::arg<std::string>(call, "path");
//   if (!path) return call.responder.error(std::move(path.error()));
template <class T>
std::expected<T, std::string> arg(const Call& call, std::string_view key) {
  auto value = value_arg(call, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr) {
    if constexpr (json::is_optional_v<T>) {
      return T{};
    } else {
      return std::unexpected(invalid_args_text(
          call.name, key, "command " + call.name + " missing required key " + std::string(key)));
    }
  }
  auto read = json::read_value<T>(**value);
  if (!read) return std::unexpected(invalid_args_text(call.name, key, read.error()));
  return std::move(*read);
}

}  // namespace tavlen::core
