// Reading a channel listing from the front-end's JSON: by key or by position, with the first
// fault met named, and nothing checked beyond the JSON types.
#include "workspaces/listed_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"

namespace tavlen::workspaces {
namespace {

// The result of `json::parse` is dereferenced unchecked, so every text passed in must be
// well-formed JSON; only the typed read may fail here. Success comes back as the word "read",
// which lets one column of the table hold both outcomes.
std::string read_fault(const std::string& text) {
  auto read = json::read_value<ListedChannel>(*json::parse(text));
  return read ? "read" : read.error();
}

// Nine values in the order of the struct's fields, which are also the keys that `all` spells out
// below.
constexpr const char* kArray = R"(["a","w","W",false,"c","C",[],true,[]])";

TEST(ListedChannelReader, FaultsAndForms) {
  // The text stops inside the open `notes` array, so each case that uses it must close the array
  // and the object itself. Its empty `account_id` must still read.
  const std::string all = R"("account_id":"","workspace_id":"w","workspace_name":"W","guest":true,)"
                          R"("channel_id":"c","channel_name":"C","former_names":["old"],)"
                          R"("whole_channel":false,"notes":[)";
  struct Case {
    std::string text;
    std::string answer;
  };
  // A wrong type is reported as soon as it is met, before absent fields: `{"workspace_name":null}`
  // lacks nearly everything, yet the null is named. Of several absent fields the first is named,
  // as where both `workspace_id` and `notes` are left out.
  const Case cases[] = {
      {"{" + all + R"(],"extra":{"x":1}})", "read"},
      {"{" + all + R"({"id":"1","path":"a.md","former_paths":[]},["2","b.md",null,["o.md"]]]})", "read"},
      {R"({"account_id":"a","workspace_name":"W","guest":true,"channel_id":"c","channel_name":"C",)"
       R"("former_names":[],"whole_channel":false})",
       "missing field `workspace_id`"},
      {R"({"account_id":"a","workspace_id":"w","workspace_name":"W","channel_id":"c",)"
       R"("channel_name":"C","former_names":[],"whole_channel":false,"notes":[]})",
       "missing field `guest`"},
      {R"({"workspace_name":null})", "invalid type: null, expected a string"},
      {R"({"guest":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"former_names":["a",1]})", "invalid type: integer `1`, expected a string"},
      {kArray, "read"},
      {R"(["a","w","W",false,"c","C",[],true])",
       "invalid length 8, expected struct ListedChannel with 9 elements"},
      {R"(["a","w","W",false,"c","C",[],true,[],0])",
       "invalid length 10, expected fewer elements in array"},
      {"{" + all + R"({"id":"1","path":"a.md"}]})", "missing field `former_paths`"},
      {"{" + all + R"(["1","a.md",["x"]]]})", "invalid type: sequence, expected a string"},
      {"null", "invalid type: null, expected struct ListedChannel"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_fault(c.text), c.answer) << c.text;

  auto read = json::read_value<ListedChannel>(*json::parse(kArray));
  ASSERT_TRUE(read);
  // The ids and names differ only in letter case, "w" and "W", so values landing in each other's
  // fields would show here.
  EXPECT_EQ(*read, (ListedChannel{"a", "w", "W", false, "c", "C", {}, true, {}}));
}

}  // namespace
}  // namespace tavlen::workspaces
