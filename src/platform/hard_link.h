// A second name for a file: the one way a picture is created or moved without ever replacing what
// another writer put at the new name. Thread-safe; takes no lock.
#pragma once

#include <expected>
#include <filesystem>

namespace tavlen::platform {

// Makes `link` a new name of the file at `existing`. A link at `existing` is not followed (the new
// name is a second name of the link itself); nothing at `link` is ever replaced. Failures: the errno
// (EEXIST when anything is at `link`, EXDEV across file systems, EPERM/EOPNOTSUPP where the file
// system has no hard links).
std::expected<void, int> make_hard_link(const std::filesystem::path& existing,
                                        const std::filesystem::path& link);

}  // namespace tavlen::platform
