#include "workspaces/command_rows.h"

#include <array>

#include "workspaces/home_dir.h"

namespace tavlen::workspaces {
namespace {

// Kept in name order.
constexpr std::array kRows{
    core::CommandRow{"home_dir", core::Run::spawned, &home_dir_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::workspaces
