// The command dispatcher: the one road from the page into the program. A call (name, body,
// responder) is looked up in a fixed command table by exact name; a quick command runs inside
// `dispatch_command` on the delivering thread, a spawned one runs as a task on the runtime's workers
// (a blocking one on its blocking pool). Every call is answered exactly once through its responder.
// The dispatcher keeps no state and takes no lock.
//
// Adding a command: write its handler `void my_command(Call call, Managed& app)` beside the module
// it belongs to and add one row to the shipped table in core/commands.cpp.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/state.h"
#include "json/record.h"
#include "json/value.h"

namespace tavlen::core {

// The body of a call: nothing, a parsed JSON value (the arguments) or raw bytes (a binary frame).
class Body {
 public:
  enum class Kind : std::uint8_t { empty, json, bytes };

  Body() = default;
  static Body from_json(json::Value value);
  static Body from_bytes(std::string bytes);

  Kind kind() const noexcept { return kind_; }
  // The JSON value; null unless kind() is json.
  const json::Value& value() const noexcept { return value_; }
  // The raw bytes; empty unless kind() is bytes.
  std::string_view bytes() const noexcept { return bytes_; }

 private:
  Kind kind_ = Kind::empty;
  json::Value value_;
  std::string bytes_;
};

// One of the three forms of an answer.
struct Answer {
  enum class Kind : std::uint8_t { json, bytes, error };
  Kind kind;
  std::string data;  // JSON text, the bytes, or the one-line error text
};

// The one-shot channel back to the caller. Usable from any thread; the first answer is delivered and
// any later one is dropped. A responder that is let go without an answer (a handler that returned
// early or threw) answers "the command ended without an answer", so no caller waits for ever.
class Responder {
 public:
  using Sink = std::move_only_function<void(Answer)>;

  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void json(std::string json_text) { deliver(Answer{Answer::Kind::json, std::move(json_text)}); }
  void bytes(std::string bytes) { deliver(Answer{Answer::Kind::bytes, std::move(bytes)}); }
  void error(std::string message) { deliver(Answer{Answer::Kind::error, std::move(message)}); }
  // Answers the value of an expected as JSON text, or its error.
  void result(std::expected<std::string, std::string> json_or_error);

  bool answered() const noexcept { return !sink_; }

 private:
  void deliver(Answer answer);
  Sink sink_;
};

// What a door hands to the dispatcher. Moved, never copied.
struct Call {
  std::string name;
  Body body;
  Responder responder;
};

enum class Run : std::uint8_t {
  quick,     // runs inside dispatch_command, on the delivering thread
  spawned,   // a task on the runtime's worker pool
  blocking,  // a task on the runtime's blocking pool (file-heavy bodies)
};

using Handler = void (*)(Call call, Managed& app);

struct CommandRow {
  std::string_view name;
  Run run;
  Handler handler;
};

// A fixed set of rows, searched by length and then by bytes. Lookups allocate nothing and are
// safe from any thread; the table is never changed after it is made.
class CommandTable {
 public:
  // Fails with the first name given twice, or an empty name.
  static std::expected<CommandTable, std::string> make(std::span<const CommandRow> rows);

  const CommandRow* find(std::string_view name) const noexcept;
  std::size_t size() const noexcept { return rows_.size(); }

 private:
  std::vector<CommandRow> rows_;  // sorted by (length, name)
};

// Delivers one call. True when the name is in the table: the call then belongs to its handler, which
// answers it (before this returns for a quick row). False when the name is unknown: nothing ran and
// the call has been answered with command_not_found_text. The runtime is made on first use.
bool dispatch_command(const CommandTable& table, Managed& app, Call call);

// "Command {name} not found", with the name as the caller sent it.
std::string command_not_found_text(std::string_view name);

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
