// A temporary HOME with the settings below it and the managed values a command gets, for tests of
// the opening commands (foreground, background, the session gate).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/state.h"
#include "support/recording_sink.h"
#include "vaults/registry.h"
#include "vaults/vault_state.h"
#include "vaults/vault_threads.h"

namespace tavlen::testing {

class OpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    home_ = std::filesystem::temp_directory_path() /
            ("tavlen-open-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_ / ".config");
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    app_ = std::make_unique<core::Managed>();
    sink_ = install_recording_sink(*app_);
  }
  void TearDown() override {
    {
      auto registry = vaults::vault_state(*app_).vault_registry.lock();
      registry->foreground.reset();
    }
    app_.reset();
    // A channel closed above ends its index on a channel thread of its own; the folder goes after.
    EXPECT_TRUE(vaults::wait_for_channel_threads(std::chrono::seconds(30)));
    std::filesystem::remove_all(home_);
  }
  // Makes the folder `name` below HOME and answers its path.
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(home_ / name);
    return (home_ / name).string();
  }
  vaults::LockedVaultRegistry& registry() { return vaults::vault_state(*app_).vault_registry; }

  std::filesystem::path home_;
  std::unique_ptr<core::Managed> app_;
  std::shared_ptr<RecordingSink> sink_;
};

}  // namespace tavlen::testing
