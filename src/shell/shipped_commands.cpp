#include "shell/shipped_commands.h"

#include <algorithm>

#include "app/commands.h"
#include "shell/command_rows.h"

namespace tavlen::shell {

std::vector<core::CommandRow> shipped_command_rows() {
  std::vector<core::CommandRow> rows = app::shipped_command_rows();
  const auto own = command_rows();
  rows.insert(rows.end(), own.begin(), own.end());
  std::sort(rows.begin(), rows.end(), [](const core::CommandRow& a, const core::CommandRow& b) { return a.name < b.name; });
  return rows;
}

const core::CommandTable& shipped_commands() {
  static const core::CommandTable table = app::make_command_table(shipped_command_rows());
  return table;
}

}  // namespace tavlen::shell
