// Channel services over an index database the caller opened itself: the rebuild does nothing, so
// the rows stay the ones the caller put there, and the note, search and document-store commands
// all reach the database. Header only, like registered_channel.h, for the test programs and the
// benchmarks too.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "index/index_db.h"
#include "vaults/vault_services.h"

namespace tavlen::testing {

class OpenedIndex final : public vaults::IndexConnection {
 public:
  explicit OpenedIndex(index::IndexDb db) : db_(std::move(db)) {}
  std::expected<void, base::Failure> rebuild(const std::filesystem::path&) override { return {}; }
  index::IndexDb* index_db() noexcept override { return &db_; }
  base::Connection* database() noexcept override { return &db_.connection; }

 private:
  index::IndexDb db_;
};

// Services whose index connection is `db`; `services->connection->index_db()` reaches it.
inline vaults::VaultServices services_over(index::IndexDb db) {
  auto services = std::make_shared<vaults::ChannelIndex>();
  services->connection = std::make_unique<OpenedIndex>(std::move(db));
  return services;
}

}  // namespace tavlen::testing
