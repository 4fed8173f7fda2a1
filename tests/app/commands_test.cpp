/*
 * Checks that a command is found by its exact name alone and that dispatching an unknown one
 * answers with an error.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include "core/state.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavlen::app {
namespace {

using core::Answer;
using core::Body;
using core::Call;
using core::Managed;
using core::Responder;

TEST(CommandTableTest, OnlyTheExactNameIsFound) {
  const core::CommandTable& shipped = shipped_commands();
  ASSERT_NE(shipped.find("home_dir"), nullptr);
  ASSERT_NE(shipped.find("is_vault"), nullptr);
  // The last entry is nine characters long, so its closing NUL counts as part of the name.
  for (std::string_view near : std::initializer_list<std::string_view>{"Home_dir", "home_dir ", " home_dir", "home_dirs", "home_di", "", "HOME_DIR",
                                std::string_view("home_dir\0", 9)}) {
    EXPECT_EQ(shipped.find(near), nullptr) << "[" << near << "]";
  }
  Managed app;
  std::string answer;
  EXPECT_FALSE(core::dispatch_command(shipped, app, Call{"home_dir ", Body(), Responder([&](Answer a) { answer = a.data; })}));
  // Two spaces: the name's own trailing one, then the separator.
  EXPECT_EQ(answer, "Command home_dir  not found");
}

}  // namespace
}  // namespace tavlen::app
