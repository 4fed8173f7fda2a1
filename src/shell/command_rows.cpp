#include "shell/command_rows.h"

#include <array>

#include "shell/channel_file_origin.h"
#include "shell/dialog_places.h"
#include "shell/page_file_dialogs.h"

namespace tavlen::shell {
namespace {

// The doors' own commands, kept in name order; the window and lifecycle commands are the
// desktop subsystem's.
constexpr std::array kRows{
    core::CommandRow{"answer_file_dialog", core::Run::spawned, &answer_file_dialog_command},
    core::CommandRow{"channel_file_url", core::Run::spawned, &channel_file_url_command},
    core::CommandRow{"list_chooser_folder", core::Run::blocking, &list_chooser_folder_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::shell
