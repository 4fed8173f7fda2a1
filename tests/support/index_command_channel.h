// A foreground channel whose index the shipped commands reach, for tests of the index commands:
// notes are written to disk and indexed before `open()`, and the database stays reachable through
// `c()` afterwards (use it only between calls, as the commands hold the channel's lock).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "index/batch.h"
#include "support/command_call.h"
#include "support/index_fixture.h"
#include "support/index_services.h"
#include "support/registered_channel.h"
#include "vaults/vault_state.h"

namespace tavlen::index::testing {

class CommandChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index(channel.root());
    ASSERT_TRUE(opened) << opened.error();
    services = tavlen::testing::services_over(std::move(*opened));
  }

  base::Connection& c() { return services->connection->index_db()->connection; }

  // Writes a note and indexes it.
  void note(const std::string& relative, const std::string& text) {
    channel.write(relative, text);
    auto done = index_created_note(c(), channel.root(), channel.path(relative));
    ASSERT_TRUE(done) << done.error();
  }

  std::string id_of(const std::string& relative) {
    return value(c(), "SELECT id FROM notes WHERE path = '" + relative + "'");
  }

  // Makes the channel the foreground one; answers its epoch.
  std::uint64_t open() {
    return tavlen::testing::register_channel(vaults::vault_state(app).vault_registry,
                                             channel.root(), {.services = services})
        .epoch;
  }

  core::Answer call(const std::string& name, const std::string& args) {
    return tavlen::testing::call_command(app, name, args);
  }

  TempChannel channel;
  vaults::VaultServices services;
  core::Managed app;
};

}  // namespace tavlen::index::testing
