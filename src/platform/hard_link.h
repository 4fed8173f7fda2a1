// A second name for a file: the one way a picture is created or moved without ever replacing what
// another writer put at the new name. Thread-safe; takes no lock.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tavlen::platform {

// Makes `link` in `link_folder` a new name of the file `existing` in `existing_folder` (open
// folders, platform/beneath.h). A link at `existing` is not followed (the new name is a second name
// of the link itself); nothing at `link` is ever replaced. Failures: the errno (EEXIST when anything
// is at `link`, EXDEV across file systems, EPERM/EOPNOTSUPP where the file system has no hard links).
std::expected<void, int> make_hard_link_at(int existing_folder, std::string_view existing, int link_folder,
                                           std::string_view link);

}  // namespace tavlen::platform
