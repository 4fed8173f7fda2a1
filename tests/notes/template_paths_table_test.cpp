// The host's template path rule against the table the page's tests read too
// (tests/shared/template_paths.json): a case's `problem` is both sides' answer, `host` this side's
// where the two differ on purpose.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/reader.h"
#include "notes/template_files.h"
#include "support/file_text.h"

namespace tavlen::notes {
namespace {

std::optional<std::string> answer_of(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  return std::string(value.as_string().value_or("<not a text>"));
}

TEST(TemplatePathTable, HostAnswersEveryCaseOfTheSharedTable) {
  auto table = json::parse(
      tavlen::testing::read_text(tavlen::testing::source_file("tests/shared/template_paths.json")));
  ASSERT_TRUE(table) << table.error();
  const json::Value* cases = table->find("cases");
  ASSERT_TRUE(cases != nullptr && cases->as_array() != nullptr && !cases->as_array()->empty());
  for (const json::Value& item : *cases->as_array()) {
    const auto path = item.find("path")->as_string();
    ASSERT_TRUE(path.has_value());
    const json::Value* wanted = item.find("host") != nullptr ? item.find("host") : item.find("problem");
    ASSERT_NE(wanted, nullptr) << *path;
    const auto got = validate_template_path(*path);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, answer_of(*wanted)) << *path;
  }
}

}  // namespace
}  // namespace tavlen::notes
