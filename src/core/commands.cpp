#include "core/commands.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "shell/window_commands.h"
#include "vaults/commands.h"
#include "vaults/looks_like_channel_folder.h"
#include "vaults/open_vault.h"
#include "vaults/vault_stamp.h"
#include "workspaces/home_dir.h"

namespace tavlen::core {

namespace {

// One row per command: its exact name, how it runs, its handler. Kept in name order.
constexpr std::array kRows{
    CommandRow{"create_vault", Run::blocking, &vaults::create_vault_command},
    CommandRow{"get_vault_epoch", Run::spawned, &vaults::get_vault_epoch_command},
    CommandRow{"home_dir", Run::spawned, &workspaces::home_dir_command},
    CommandRow{"is_vault", Run::spawned, &vaults::is_vault_command},
    CommandRow{"open_vault", Run::blocking, &vaults::open_vault_command},
    CommandRow{"open_vault_in_root", Run::blocking, &vaults::open_vault_in_root_command},
    CommandRow{"peek_vault_stamp", Run::spawned, &vaults::peek_vault_stamp_command},
    CommandRow{"quit_ready", Run::quick, &shell::quit_ready_command},
    CommandRow{"reveal_on_launch", Run::quick, &shell::reveal_on_launch_command},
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
