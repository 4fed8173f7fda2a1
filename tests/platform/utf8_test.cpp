#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace tavlen::platform {
namespace {

TEST(Utf8, ScanFindsTheFirstFlawAndTellsACutCharacterApart) {
  struct Case { std::string bytes; std::size_t valid_up_to; bool cut; };
  const Case cases[] = {
      {"", 0, false},
      {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 17, false},
      {"ab\xe2\x82", 2, true},          // cut inside a three-byte character
      {"ab\xf0", 2, true},
      {"ab\xe2\x28\xa1", 2, false},     // bad continuation
      {"\xc0\xaf", 0, false},           // overlong
      {"\xe0\x80\xaf", 0, false},       // overlong three-byte
      {"\xed\xa0\x80", 0, false},       // surrogate
      {"\xf4\x90\x80\x80", 0, false},   // above U+10FFFF
      {"x\x80", 1, false},              // lone continuation
      {"x\xed\xa0", 1, false},          // a surrogate's start is not a cut character
      {std::string("a\0b", 3), 3, false},
  };
  for (const Case& c : cases) {
    Utf8Scan scan = scan_utf8(c.bytes);
    EXPECT_EQ(scan.valid_up_to, c.valid_up_to) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(scan.cut_at_end, c.cut) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid_up_to == c.bytes.size());
  }
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(lossy_utf8("ok \xc3\xa9"), "ok \xc3\xa9");
  EXPECT_EQ(lossy_utf8("a\xe2\x82z"), "a" + r + "z");      // one replacement for the cut sequence
  EXPECT_EQ(lossy_utf8("\xc0\xaf"), r + r);                 // C0 never starts a sequence
  EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), r + r + r);
  EXPECT_EQ(lossy_utf8("\xf0\x9f\x98"), r);
}

}  // namespace
}  // namespace tavlen::platform
