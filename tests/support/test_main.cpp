// The main of the test folders whose tests open channels or load settings: the application's
// parts are installed first, as each door does before its first command.
#include <gtest/gtest.h>

#include "app/parts.h"

int main(int argc, char** argv) {
  tavlen::app::install_parts();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
