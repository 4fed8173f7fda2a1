/*
 * Checks a lookup from a text to its position in a list, where building and finding both read the
 * texts through the caller's function.
 */
#include "base/position_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlen::base {
namespace {

TEST(PositionTable, FindsTheLaterOfRepeatedTextsAndNothingForOthers) {
  // Enough texts that many share a first slot and probe on.
  std::vector<std::string> texts;
  // Each text comes three times: "t7" is at 7, 1007 and 2007, and the last one must win.
  for (int i = 0; i < 3000; ++i) texts.push_back("t" + std::to_string(i % 1000));
  texts.push_back("");
  auto text_of = [&](std::size_t p) -> std::string_view { return texts[p]; };
  const PositionTable table(texts.size(), text_of);
  // 1000 different texts and the empty one; repeats are not counted.
  EXPECT_EQ(table.size(), 1001u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(table.find("t" + std::to_string(i), text_of), 2000u + i);
  EXPECT_EQ(table.find("", text_of), 3000u);
  EXPECT_EQ(table.find("t1000", text_of), std::nullopt);
  EXPECT_EQ(PositionTable().find("t1", text_of), std::nullopt);
  EXPECT_TRUE(PositionTable(0, text_of).empty());
}

}  // namespace
}  // namespace tavlen::base
