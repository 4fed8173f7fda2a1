// The note parser's tags against the table the editor's tests read too (tests/shared/tag_cases.json):
// a case's `tags` are both sides' answer, `host` this side's where the two differ on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/parse.h"
#include "json/reader.h"
#include "support/file_text.h"

namespace tavlen::index {
namespace {

TEST(TagCaseTable, HostFindsTheTagsOfEveryCaseOfTheSharedTable) {
  auto table = json::parse(tavlen::testing::read_text(tavlen::testing::source_file("tests/shared/tag_cases.json")));
  ASSERT_TRUE(table) << table.error();
  const json::Value* cases = table->find("cases");
  ASSERT_TRUE(cases != nullptr && cases->as_array() != nullptr && !cases->as_array()->empty());
  for (const json::Value& item : *cases->as_array()) {
    const auto text = item.find("text")->as_string();
    ASSERT_TRUE(text.has_value());
    const json::Value* wanted = item.find("host") != nullptr ? item.find("host") : item.find("tags");
    ASSERT_TRUE(wanted != nullptr && wanted->as_array() != nullptr) << *text;
    std::vector<std::string> tags;
    for (const json::Value& tag : *wanted->as_array()) tags.emplace_back(tag.as_string().value_or("<not a text>"));
    EXPECT_EQ(parse_note(*text, "").tags, tags) << *text;
  }
}

}  // namespace
}  // namespace tavlen::index
