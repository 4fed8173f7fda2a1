// The places the page's own file chooser may show (the serve door's dialogs), and the guarded look
// at them: the person's home folder, the workspaces folder and the folders of the workspaces here.
// A path is taken only when it is absolute, holds no "." or ".." name and lies inside one of these;
// the place is opened by its path and everything below it through descriptors without following a
// link (platform/beneath.h), so a folder swapped for a link cannot lead the chooser elsewhere.
// Takes no lock but the settings cache's own, for one read.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/call.h"

namespace tavlen::shell {

struct ChooserPlace {
  std::string label;  // "Home", "Workspaces folder", or the workspace folder's own name
  std::filesystem::path path;
};

// The places, home first; one inside another is left out, as are places that are not folders.
std::vector<ChooserPlace> chooser_places(core::Managed& app);

enum class ChosenKind {
  folder,    // an existing folder
  file,      // an existing regular file
  new_file,  // a plain file name in an existing folder; a file there may be replaced, a folder not
};

// Whether a chooser may answer `path` as `kind`; otherwise the one-line reason.
std::expected<void, std::string> check_chosen(core::Managed& app, const std::filesystem::path& path, ChosenKind kind);

// `list_chooser_folder` {path?} -> {places: [{label, path}], path, parent (null at a place),
// entries: [{name, folder}]}: the folders and regular files of `path` (links and other entries left
// out), folders first, each group by name; with no `path`, the first place.
void list_chooser_folder_command(core::Call call, core::Managed& app);

}  // namespace tavlen::shell
