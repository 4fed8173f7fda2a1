/*
 * Checks that random UUIDs carry the version 4 marks and do not repeat, and that both text forms
 * write the bytes in order.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <set>

namespace tavlen::platform {
namespace {

TEST(Random, UuidsCarryVersionAndVariantAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto uuid = random_uuid_v4();
    ASSERT_TRUE(uuid);
    // The high half of byte 6 is the version; the top two bits of byte 8 are binary 10, so that
    // byte lies between 0x80 and 0xbf.
    EXPECT_EQ((*uuid)[6] >> 4, 4);
    EXPECT_EQ((*uuid)[8] >> 6, 2);
    seen.insert(uuid_simple_hex(*uuid));
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Random, UuidTextForms) {
  Uuid uuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x46, 0x77,
               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(uuid_simple_hex(uuid), "00112233445546778899aabbccddeeff");
  EXPECT_EQ(uuid_hyphenated(uuid), "00112233-4455-4677-8899-aabbccddeeff");
}

}  // namespace
}  // namespace tavlen::platform
