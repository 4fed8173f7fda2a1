// The names of folders that belong to tools rather than to the notes (the channel's own
// .context, version control, packages, build output): listings, the index, change reports,
// copies and checks leave them out. Pure; thread-safe.
#pragma once

#include <string_view>

namespace tavlen::vaults {

// True for a name that is not empty and begins with "." (".git", ".context", "." itself), or is
// exactly one of node_modules, dist, build, target, vendor, __pycache__, venv. Byte for byte,
// case-sensitive. Callers apply it to file names too where they say so.
bool is_ignored_dir_name(std::string_view name);

}  // namespace tavlen::vaults
