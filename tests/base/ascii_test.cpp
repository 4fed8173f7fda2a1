#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlen::base {
namespace {

TEST(Ascii, LowersOnlyTheLettersAToZ) {
  EXPECT_EQ(ascii_lower(""), "");
  // The neighbours of the letter ranges and UTF-8 bytes ("Ä", "İ") stay as they are.
  EXPECT_EQ(ascii_lower("AZaz@[`{09 \xC3\x84\xC4\xB0"), "azaz@[`{09 \xC3\x84\xC4\xB0");
  EXPECT_EQ(ascii_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(Ascii, CaseBlindComparisonFoldsOnlyAsciiLetters) {
  struct Case { std::string_view a, b; bool equal; };
  const Case cases[] = {
      {"", "", true},
      {"Bearer ", "bEARER ", true},
      {"a", "", false},
      {"ab", "abc", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},  // "Ä" and "ä"
      {"\xFF", "\xFF", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equal_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Ascii, CaseBlindEnding) {
  EXPECT_TRUE(ends_with_ignoring_ascii_case("Note.MD", ".md"));
  EXPECT_TRUE(ends_with_ignoring_ascii_case(".md", ".MD"));
  EXPECT_TRUE(ends_with_ignoring_ascii_case("", ""));
  EXPECT_FALSE(ends_with_ignoring_ascii_case("md", ".md"));
  EXPECT_FALSE(ends_with_ignoring_ascii_case("a.mdx", ".md"));
}

TEST(Ascii, HexDigitValues) {
  struct Case { char c; int value; };
  const Case cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1},
                        {'\0', -1}, {'\xFF', -1}, {'+', -1}};
  for (const Case& c : cases) EXPECT_EQ(hex_digit_value(c.c), c.value) << int(c.c);
}

}  // namespace
}  // namespace tavlen::base
