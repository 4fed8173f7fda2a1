#include "core/commands.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "vaults/looks_like_channel_folder.h"
#include "vaults/vault_stamp.h"
#include "workspaces/home_dir.h"

namespace tavlen::core {

namespace {

// One row per command: its exact name, how it runs, its handler. Kept in name order.
constexpr std::array kRows{
    CommandRow{"home_dir", Run::spawned, &workspaces::home_dir_command},
    CommandRow{"is_vault", Run::spawned, &vaults::is_vault_command},
    CommandRow{"peek_vault_stamp", Run::spawned, &vaults::peek_vault_stamp_command},
};

}  // namespace

const CommandTable& shipped_commands() {
  static const CommandTable table = [] {
    auto made = CommandTable::make(kRows);
    if (!made) {
      // A build with a broken table cannot answer anything; say so and stop at once.
      std::fprintf(stderr, "tavlen: %s\n", made.error().c_str());
      std::abort();
    }
    return std::move(*made);
  }();
  return table;
}

}  // namespace tavlen::core
