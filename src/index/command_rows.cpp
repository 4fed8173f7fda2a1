#include "index/command_rows.h"

#include <array>

#include "index/former_paths.h"
#include "index/index_commands.h"
#include "index/search_commands.h"

namespace tavlen::index {
namespace {

// Appended as they come; the shipped table sorts them by name.
constexpr std::array kRows{
    core::CommandRow{"rebuild_index", core::Run::blocking, &rebuild_index_command},
    core::CommandRow{"search_notes", core::Run::spawned, &search_notes_command},
    core::CommandRow{"set_former_paths", core::Run::spawned, &set_former_paths_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::index
