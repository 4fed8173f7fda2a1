// A call from the page as the doors hand it to the dispatcher: its name, its body (nothing, JSON
// arguments or raw bytes) and the responder that answers it exactly once; the rows of a command
// table and the handler type. What a command's header needs to declare its handler.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"

namespace tavlen::core {

struct Managed;  // core/state.h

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

}  // namespace tavlen::core
