#include "index/command_rows.h"

#include <array>

#include "index/index_commands.h"
#include "index/search_commands.h"

namespace tavlen::index {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"rebuild_index", core::Run::blocking, &rebuild_index_command},
    core::CommandRow{"search_notes", core::Run::spawned, &search_notes_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::index
