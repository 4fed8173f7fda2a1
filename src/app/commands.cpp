/*
 * Builds the command table from the row lists of the subsystems: the lists are joined, sorted by
 * name and handed to the table's own check, and a refused list stops the process. The first call
 * of `shipped_commands` does all of this; later calls return the same table.
 */
#include "app/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "accounts/command_rows.h"
#include "atlas/command_rows.h"
#include "bring_in/command_rows.h"
#include "desktop/command_rows.h"
#include "docstore/command_rows.h"
#include "health/command_rows.h"
#include "index/command_rows.h"
#include "notes/command_rows.h"
#include "pictures/command_rows.h"
#include "vaults/command_rows.h"
#include "workspaces/command_rows.h"

namespace tavlen::app {

std::vector<core::CommandRow> shipped_command_rows() {
  std::vector<core::CommandRow> rows;
  for (std::span<const core::CommandRow> part :
       {vaults::command_rows(), notes::command_rows(), index::command_rows(),
        docstore::command_rows(), workspaces::command_rows(), desktop::command_rows(),
        health::command_rows(), pictures::command_rows(),
        bring_in::command_rows(), accounts::command_rows(), atlas::command_rows()}) {
    rows.insert(rows.end(), part.begin(), part.end());
  }
  // Sorted after joining, so the result does not depend on the order of the subsystems above; rows
  // sharing a name end up side by side.
  std::sort(rows.begin(), rows.end(), [](const core::CommandRow& a, const core::CommandRow& b) { return a.name < b.name; });
  return rows;
}

core::CommandTable make_command_table(std::span<const core::CommandRow> rows) {
  auto made = core::CommandTable::make(rows);
  if (!made) {
    // A build with a broken table cannot answer anything; say so and stop at once.
    std::fprintf(stderr, "tavlen: %s\n", made.error().c_str());
    std::abort();
  }
  return std::move(*made);
}

const core::CommandTable& shipped_commands() {
  // A function-local static: threads that arrive together wait for one build.
  static const core::CommandTable table = make_command_table(shipped_command_rows());
  return table;
}

}  // namespace tavlen::app
