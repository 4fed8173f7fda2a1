#include "core/dispatcher.h"

#include <algorithm>

#include "core/runtime.h"
#include "json/writer.h"

namespace tavlen::core {

Body Body::from_json(json::Value value) {
  Body body;
  body.kind_ = Kind::json;
  body.value_ = std::move(value);
  return body;
}

Body Body::from_bytes(std::string bytes) {
  Body body;
  body.kind_ = Kind::bytes;
  body.bytes_ = std::move(bytes);
  return body;
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) deliver(Answer{Answer::Kind::error, "the command ended without an answer"});
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) deliver(Answer{Answer::Kind::error, "the command ended without an answer"});
}

void Responder::result(std::expected<std::string, std::string> json_or_error) {
  if (json_or_error) {
    json(std::move(*json_or_error));
  } else {
    error(std::move(json_or_error.error()));
  }
}

void Responder::deliver(Answer answer) {
  if (!sink_) return;
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  try {
    sink(std::move(answer));
  } catch (...) {
    // A door that fails to deliver has lost its caller; nothing is left to answer.
  }
}

namespace {

bool row_before(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

std::expected<CommandTable, std::string> CommandTable::make(std::span<const CommandRow> rows) {
  CommandTable table;
  table.rows_.assign(rows.begin(), rows.end());
  std::sort(table.rows_.begin(), table.rows_.end(),
            [](const CommandRow& a, const CommandRow& b) { return row_before(a.name, b.name); });
  for (std::size_t i = 0; i < table.rows_.size(); ++i) {
    const CommandRow& row = table.rows_[i];
    if (row.name.empty() || row.handler == nullptr) return std::unexpected("a command row has no name or handler");
    if (i > 0 && table.rows_[i - 1].name == row.name) {
      return std::unexpected("the command " + std::string(row.name) + " is in the table twice");
    }
  }
  return table;
}

const CommandRow* CommandTable::find(std::string_view name) const noexcept {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), name,
                             [](const CommandRow& row, std::string_view key) { return row_before(row.name, key); });
  if (it == rows_.end() || it->name != name) return nullptr;
  return &*it;
}

bool dispatch_command(const CommandTable& table, Managed& app, Call call) {
  const CommandRow* row = table.find(call.name);
  if (row == nullptr) {
    call.responder.error(command_not_found_text(call.name));
    return false;
  }
  switch (row->run) {
    case Run::quick:
      try {
        row->handler(std::move(call), app);
      } catch (...) {
        // The handler's responder has answered on its way out.
      }
      break;
    case Run::spawned:
      Runtime::shared().spawn([handler = row->handler, &app, call = std::move(call)]() mutable {
        handler(std::move(call), app);
      });
      break;
    case Run::blocking:
      Runtime::shared().spawn_blocking([handler = row->handler, &app, call = std::move(call)]() mutable {
        handler(std::move(call), app);
      });
      break;
  }
  return true;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view name, std::string_view key, std::string_view inner) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += name;
  text += "`: ";
  text += inner;
  return text;
}

std::expected<const json::Value*, std::string> value_arg(const Call& call, std::string_view key) {
  switch (call.body.kind()) {
    case Body::Kind::bytes:
      return std::unexpected(invalid_args_text(
          call.name, key,
          "command " + call.name + " expected a value for key " + std::string(key) +
              " but the IPC call used a bytes payload"));
    case Body::Kind::empty:
      return nullptr;
    case Body::Kind::json:
      break;
  }
  return call.body.value().find(key);
}

namespace {

// How the JSON reader names a value of the wrong kind in its messages.
std::string describe_unexpected(const json::Value& value) {
  switch (value.type()) {
    case json::Value::Type::null:
      return "null";
    case json::Value::Type::boolean:
      return *value.as_bool() ? "boolean `true`" : "boolean `false`";
    case json::Value::Type::i64:
      return "integer `" + std::to_string(*value.as_i64()) + "`";
    case json::Value::Type::u64:
      return "integer `" + std::to_string(*value.as_u64()) + "`";
    case json::Value::Type::f64: {
      std::string text = "floating point `";
      json::append_double(text, *value.as_double());
      return text + "`";
    }
    case json::Value::Type::string: {
      std::string text = "string ";
      json::append_string(text, *value.as_string());
      return text;
    }
    case json::Value::Type::array:
      return "sequence";
    case json::Value::Type::object:
      return "map";
  }
  return "value";
}

// The reader's message for a value that is not a string.
std::expected<std::string, std::string> read_string_value(const json::Value& value) {
  if (const std::string* text = value.as_string()) return *text;
  return std::unexpected("invalid type: " + describe_unexpected(value) + ", expected a string");
}

std::string missing_key_text(const Call& call, std::string_view key) {
  return invalid_args_text(call.name, key, "command " + call.name + " missing required key " + std::string(key));
}

}  // namespace

std::expected<std::string, std::string> string_arg(const Call& call, std::string_view key) {
  auto value = value_arg(call, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr) return std::unexpected(missing_key_text(call, key));
  auto text = read_string_value(**value);
  if (!text) return std::unexpected(invalid_args_text(call.name, key, text.error()));
  return std::move(*text);
}

std::expected<std::optional<std::string>, std::string> optional_string_arg(const Call& call, std::string_view key) {
  auto value = value_arg(call, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
  auto text = read_string_value(**value);
  if (!text) return std::unexpected(invalid_args_text(call.name, key, text.error()));
  return std::optional<std::string>(std::move(*text));
}

}  // namespace tavlen::core
