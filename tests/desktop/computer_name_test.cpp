/*
 * Checks how a computer's name is turned into a label fit for a file name. sanitize_computer_name
 * cleans the text or answers none, and computer_label then puts fixed words in place of a missing
 * or unusable name.
 */
#include "desktop/computer_name.h"

#include <gtest/gtest.h>

namespace tavlen::desktop {
namespace {

TEST(ComputerName, CleansTheNameForAFileName) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Each of these characters takes three bytes in UTF-8, so 40 of them are 120 bytes. Keeping them
  // all shows that the limit counts characters.
  const std::string cjk40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\u6f22";
    return s;
  }();
  // The order of the steps matters. Invisible characters go before spaces are merged, so `a`,
  // space, zero-width space, space, `b` ends with one space. Dots and spaces at the ends are
  // trimmed after the cut to 40 as well.
  const Case cases[] = {
      {"DESKTOP-7Q2K", "DESKTOP-7Q2K"},
      {"W:O/R\\K", "WORK"},
      {"two   words", "two words"},
      {"two\u00a0words", "two words"},
      {"two\twords", "twowords"},
      {"  ..name.here..  ", "name.here"},
      {"a\u200bb\ufeffc", "abc"},
      {"a \u200b b", "a b"},
      {"...", std::nullopt},
      {" \u200b\u00ad ", std::nullopt},
      {std::string(39, 'x') + " yz", std::string(39, 'x')},   // the 40th kept character, a space, goes
      {std::string(39, 'x') + ".yz", std::string(39, 'x')},
      {std::string(45, 'x'), std::string(40, 'x')},
      {cjk40 + "\u6f22", cjk40},
      {"\u041c\u0438\u0440", "\u041c\u0438\u0440"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_computer_name(c.in), c.out) << c.in;
}

TEST(ComputerName, FallsBackWhenNothingUsableIsLeft) {
  EXPECT_EQ(computer_label(std::nullopt), "another computer");
  EXPECT_EQ(computer_label(std::string("\xff\xfe")), "another computer");
  EXPECT_EQ(computer_label(std::string("::")), "another computer");
  EXPECT_EQ(computer_label(std::string("studio")), "studio");
  EXPECT_EQ(computer_name_value(), computer_name_value());
}

}  // namespace
}  // namespace tavlen::desktop
