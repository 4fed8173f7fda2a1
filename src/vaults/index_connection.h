// What the channel services need of the index: the connection type with its rebuild, made by the
// index (index/index_connection.h) and opened through the installed channel parts
// (channel_parts.h); and what the sweep of leftover temporary files answers.
// Stateless; takes no lock (the caller holds the channel's own lock around `rebuild`).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"

namespace tavlen::base {
class Connection;
}  // namespace tavlen::base
namespace tavlen::index {
struct IndexDb;
}  // namespace tavlen::index

namespace tavlen::vaults {

// A damaged index file that the connection set aside, kept beside the new index under `kept_as`;
// `history_lost` when the editing history it held is not in the new one.
struct IndexSetAside {
  std::filesystem::path kept_as;
  bool history_lost = false;
};

// The notes a rebuild changed in the index, by their paths relative to the channel: `written`,
// new or changed on disk since their rows were written; `removed`, gone from the disk.
struct RebuiltNotes {
  std::vector<std::string> written;
  std::vector<std::string> removed;
};

// One channel's open index connection. Used only under the channel's own lock.
class IndexConnection {
 public:
  virtual ~IndexConnection() = default;
  // Brings the index in line with the channel's notes and folders. A busy or locked database
  // fails with the kind FailureKind::busy.
  virtual std::expected<void, base::Failure> rebuild(const std::filesystem::path& folder) = 0;
  // `rebuild`, naming in `notes` what it changed (on success; emptied first). A connection that
  // cannot tell names nothing.
  virtual std::expected<void, base::Failure> rebuild_naming(const std::filesystem::path& folder,
                                                            RebuiltNotes& notes) {
    notes = {};
    return rebuild(folder);
  }
  // `rebuild` after reading the whole file for damage, for a rebuild a person asked for: damage
  // anywhere in the file, even where no command has read yet, sets the file aside first.
  virtual std::expected<void, base::Failure> repair(const std::filesystem::path& folder) {
    return rebuild(folder);
  }
  // True once after a statement on the connection met damage (SQLite's CORRUPT or NOTADB): the
  // caller then starts a rebuild, which sets the file aside and makes a new index from the notes.
  virtual bool take_damage_notice() { return false; }
  // The channel's index database, for the document store's commands; null for a connection
  // without one (a test double), and those commands then refuse.
  virtual index::IndexDb* index_db() noexcept { return nullptr; }
  // The index database the note commands keep in step after each change; null for a
  // connection without one (a test double), and the commands then skip their index step.
  virtual base::Connection* database() noexcept { return nullptr; }
  // The damaged file set aside since the last call (at the open or by a rebuild that met the
  // damage), once; none when the index was whole.
  virtual std::optional<IndexSetAside> take_set_aside() { return std::nullopt; }
};

struct SweepOutcome {
  bool swept = false;        // false when the folder was swept before in this run
  std::uint64_t removed = 0;  // temporary files removed
};


}  // namespace tavlen::vaults
