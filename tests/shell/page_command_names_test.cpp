// The page's command wrappers name only commands the shipped table holds, or commands the page's
// list marks as not yet built. The list is frontend/src/native/commandNames.json; the page's own
// tests check that it names exactly the commands its wrappers call.
#include "shell/shipped_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "json/reader.h"

namespace tavlen::shell {
namespace {

std::set<std::string> names_of(const json::Value& list, std::string_view key) {
  std::set<std::string> names;
  const json::Value* array = list.find(key);
  if (array == nullptr || array->as_array() == nullptr) return names;
  for (const json::Value& item : *array->as_array()) {
    if (auto name = item.as_string()) names.emplace(*name);
  }
  return names;
}

TEST(PageCommandNamesTest, EveryWrapperNamesACommandOfTheTableOrOneNotYetBuilt) {
  std::ifstream file(std::string(TAVLEN_SOURCE_DIR) + "/frontend/src/native/commandNames.json");
  ASSERT_TRUE(file) << "the page's list of command names is missing";
  std::stringstream text;
  text << file.rdbuf();
  auto list = json::parse(text.str());
  ASSERT_TRUE(list) << list.error();
  const std::set<std::string> called = names_of(*list, "commands");
  const std::set<std::string> later = names_of(*list, "notYetBuilt");
  ASSERT_FALSE(called.empty());

  const core::CommandTable& table = shipped_commands();
  for (const std::string& name : called) {
    if (later.contains(name)) continue;
    EXPECT_NE(table.find(name), nullptr) << "the page calls " << name
                                         << ", which the host's table lacks: build it or list it under notYetBuilt";
  }
  for (const std::string& name : later) {
    EXPECT_TRUE(called.contains(name)) << name << " is listed as not yet built but no wrapper calls it";
  }
}

}  // namespace
}  // namespace tavlen::shell
