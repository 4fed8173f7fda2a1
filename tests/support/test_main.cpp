// The main of the test folders whose tests open channels or load settings: the application's
// parts are installed first, as each door does before its first command. The process ends only
// after the channel threads the tests started (rebuilds, sweeps, releases) have finished.
#include <gtest/gtest.h>

#include <chrono>

#include "app/parts.h"
#include "vaults/vault_threads.h"

int main(int argc, char** argv) {
  tavlen::app::install_parts();
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  (void)tavlen::vaults::wait_for_channel_threads(std::chrono::seconds(30));
  return status;
}
