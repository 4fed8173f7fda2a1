/*
 * Carries a call from lookup to answer: the name is searched in a sorted table, the handler runs
 * here or as a runtime task, and the responder moves along with the call. Whoever holds the
 * responder last answers, if need be from its destructor. The argument reader's error texts are
 * built here too.
 */
#include "core/dispatcher.h"

#include <algorithm>

#include "base/ascii.h"
#include "core/args.h"
#include "core/runtime.h"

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
  // Without this test a self-move would answer its own waiting caller with the error.
  if (this != &other) {
    // The call this responder still serves gets its answer before the sink is replaced.
    if (sink_) deliver(Answer{Answer::Kind::error, "the command ended without an answer"});
    sink_ = std::exchange(other.sink_, nullptr);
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
  // The sink is taken out before it runs, so a second answer, even one made from inside the sink,
  // finds none and is dropped.
  Sink sink = std::exchange(sink_, nullptr);
  try {
    sink(std::move(answer));
  } catch (...) {
    // A door that fails to deliver has lost its caller; nothing is left to answer.
  }
}

namespace {

bool row_before(std::string_view a, std::string_view b) {
  // Shorter names come first: read_note (9) stands before open_vault (10). The sort and the search
  // must both use this order, or lookups miss rows.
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
    // After the sort equal names are neighbours, so one look back finds a duplicate.
    if (i > 0 && table.rows_[i - 1].name == row.name) {
      return std::unexpected("the command " + std::string(row.name) + " is in the table twice");
    }
  }
  return table;
}

const CommandRow* CommandTable::find(std::string_view name) const noexcept {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), name,
                             [](const CommandRow& row, std::string_view key) { return row_before(row.name, key); });
  // The search stops at the first row not ordered before the name, which may be a different
  // command; only an exact match counts.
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
      // The task copies the handler pointer and so does not need the table, but it refers to app,
      // which must outlive it. The lambda is mutable so that the call can be moved out.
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
  // The name as sent, kept on the one line of the error.
  return "Command " + base::escape_line_breaks(name) + " not found";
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
      // No body counts as an absent key: arg then gives none for an optional and the missing-key
      // error for a required argument.
      return nullptr;
    case Body::Kind::json:
      break;
  }
  return call.body.value().find(key);
}

}  // namespace tavlen::core
