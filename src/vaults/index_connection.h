// What the channel services need of the index: the connection type, opening it and the rebuild
// (index/rebuild.h). The sweep of temporary files that interrupted saves left behind is the
// note layer's (notes/trash.h), declared here for the channel's rebuild thread.
// Stateless; takes no lock (the caller holds the channel's own lock around `rebuild`).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tavlen::index {
struct IndexDb;
class Connection;
}  // namespace tavlen::index

namespace tavlen::vaults {

// One channel's open index connection. Used only under the channel's own lock.
class IndexConnection {
 public:
  virtual ~IndexConnection() = default;
  // Brings the index in line with the channel's notes and folders. A busy or locked database
  // shows as "locked" or "busy" in the failure text.
  virtual std::expected<void, std::string> rebuild(const std::filesystem::path& folder) = 0;
  // The channel's index database, for the document store's commands; null for a connection
  // without one (a test double), and those commands then refuse.
  virtual index::IndexDb* index_db() noexcept { return nullptr; }
  // The index database the note commands keep in step after each change; null for a
  // connection without one (a test double), and the commands then skip their index step.
  virtual index::Connection* database() noexcept { return nullptr; }
};

// Opens the channel's `.context/index.sqlite` (creating it with its schema when missing).
std::expected<std::unique_ptr<IndexConnection>, std::string> open_index(
    const std::filesystem::path& folder);

struct SweepOutcome {
  bool swept = false;        // false when the folder was swept before in this run
  std::uint64_t removed = 0;  // temporary files removed
};

// Removes, once per channel and program run, temporary files of interrupted saves and picture
// writes older than an hour. Defined by the note layer (notes/trash.cpp).
SweepOutcome sweep_leftover_temp_files(const std::filesystem::path& folder);

}  // namespace tavlen::vaults
