// The page's list of command names, frontend/src/native/commandNames.json, against the shipped
// table, both ways. `commands` are the names the page's wrappers call (the page's own tests check
// that); `notYetBuilt` are the wrapped names the host does not serve yet; `hostOnly` are the host's
// commands no wrapper calls, each with the reason.
#include "shell/shipped_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "support/file_text.h"

namespace tavlen::shell {
namespace {

// The names in the array under `key`: its strings, or the `name` of its objects.
std::set<std::string> names_of(const json::Value& list, std::string_view key) {
  std::set<std::string> names;
  const json::Value* array = list.find(key);
  if (array == nullptr || array->as_array() == nullptr) return names;
  for (const json::Value& item : *array->as_array()) {
    const json::Value* name = item.as_object() != nullptr ? item.find("name") : &item;
    if (name == nullptr) continue;
    if (auto text = name->as_string()) names.emplace(*text);
  }
  return names;
}

class PageCommandNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream file(tavlen::testing::source_file("frontend/src/native/commandNames.json"));
    ASSERT_TRUE(file) << "the page's list of command names is missing";
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = json::parse(text.str());
    ASSERT_TRUE(parsed) << parsed.error();
    list_ = std::move(*parsed);
    wrapped_ = names_of(list_, "commands");
    later_ = names_of(list_, "notYetBuilt");
    host_only_ = names_of(list_, "hostOnly");
    for (const core::CommandRow& row : shipped_command_rows()) served_.emplace(row.name);
    ASSERT_FALSE(wrapped_.empty());
  }

  json::Value list_;
  std::set<std::string> wrapped_, later_, host_only_, served_;
};

TEST_F(PageCommandNamesTest, EveryWrapperNamesAServedCommandOrOneTrulyNotYetBuilt) {
  for (const std::string& name : wrapped_) {
    if (later_.contains(name)) continue;
    EXPECT_TRUE(served_.contains(name)) << "the page calls " << name
                                        << ", which the host's table lacks: build it or list it under notYetBuilt";
  }
  for (const std::string& name : later_) {
    EXPECT_TRUE(wrapped_.contains(name)) << name << " is listed under notYetBuilt but no wrapper calls it";
    EXPECT_FALSE(served_.contains(name)) << name << " is listed under notYetBuilt but the host serves it: drop it";
  }
}

TEST_F(PageCommandNamesTest, EveryServedCommandIsWrappedOrListedHostOnlyWithItsReason) {
  for (const std::string& name : served_) {
    EXPECT_TRUE(wrapped_.contains(name) || host_only_.contains(name))
        << "the host serves " << name << ", which no wrapper calls: wrap it or list it under hostOnly";
  }
  for (const std::string& name : host_only_) {
    EXPECT_TRUE(served_.contains(name)) << name << " is listed under hostOnly but the host's table lacks it";
    EXPECT_FALSE(wrapped_.contains(name)) << name << " is listed under hostOnly but a wrapper calls it";
  }
  const json::Value* entries = list_.find("hostOnly");
  ASSERT_TRUE(entries != nullptr && entries->as_array() != nullptr) << "the list has no hostOnly array";
  for (const json::Value& entry : *entries->as_array()) {
    const json::Value* name = entry.find("name");
    const json::Value* reason = entry.find("reason");
    const bool named = name != nullptr && name->as_string() && !name->as_string()->empty();
    const bool reasoned = reason != nullptr && reason->as_string() && !reason->as_string()->empty();
    EXPECT_TRUE(named && reasoned) << "every hostOnly entry needs a name and a reason";
  }
}

}  // namespace
}  // namespace tavlen::shell
