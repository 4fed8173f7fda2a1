/*
 * Checks how the per-user folders are derived from the environment, and the form of system error
 * texts. EnvGuard sets the variables, so the results do not depend on the account running the
 * tests.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/os_error.h"
#include "support/scratch_folder.h"

namespace tavlen::platform {
namespace {

using tavlen::testing::EnvGuard;

TEST(KnownFolders, XdgVariablesAndDefaults) {
  EnvGuard home("HOME", "/home/someone");
  {
    EnvGuard config("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(*app_roaming_folder(), "/tmp/cfg/com.orvek.tavlen");
  }
  {
    // A relative value is not a valid XDG setting and falls back to the default.
    EnvGuard config("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(*app_roaming_folder(), "/home/someone/.config/com.orvek.tavlen");
  }
  // With no value of its own the variable gives way to the default below HOME.
  EnvGuard data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(*app_local_folder(), "/home/someone/.local/share/com.orvek.tavlen");
  EnvGuard cache("XDG_CACHE_HOME", "/var/c");
  EXPECT_EQ(*app_cache_folder(), "/var/c/com.orvek.tavlen");
}

// A plain number and a std::error_code give the same form of text.
TEST(OsError, CarriesTheNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::error_code(17, std::system_category())),
            "File exists (os error 17)");
}

}  // namespace
}  // namespace tavlen::platform
