// Renames in the index: after a note or folder was moved on disk, its rows move with it instead of
// being dropped and indexed afresh, so notes keep their ids (and with them their tags, links,
// collaborative documents and the links of other notes that reach them). Folder rows under the
// old path move too. One transaction; takes no lock: the caller holds the channel's index lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/sqlite.h"

namespace tavlen::index {

// `from` and `to` are absolute paths inside the channel. The note at `from` (if any) takes the
// new path and is read again from it (a failed re-read is logged and leaves the row to be read on
// its next index); every note and folder row under `from` taken as a folder moves under `to`;
// then every link is re-resolved. Answers the first failure's message; nothing stays then.
std::expected<void, std::string> rename_indexed_path(base::Connection& db,
                                                     const std::filesystem::path& channel,
                                                     const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

}  // namespace tavlen::index
