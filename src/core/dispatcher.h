// The command dispatcher: the one road from the page into the program. A call (name, body,
// responder) is looked up in a fixed command table by exact name; a quick command runs inside
// `dispatch_command` on the delivering thread, a spawned one runs as a task on the runtime's workers
// (a blocking one on its blocking pool). Every call is answered exactly once through its responder.
// The dispatcher keeps no state and takes no lock.
//
// Adding a command: write its handler `void my_command(Call call, Managed& app)` beside the module
// it belongs to and add one row to its subsystem's `command_rows()`.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/call.h"

namespace tavlen::core {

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

}  // namespace tavlen::core
