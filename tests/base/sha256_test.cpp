#include "base/sha256.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tavlen::base {
namespace {

TEST(ContentHash, KnownDigestsInLowerCase) {
  EXPECT_EQ(note_sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string binary("\0\xff\x80zz", 5);
  EXPECT_EQ(note_sha256_hex(binary), sha256_hex(binary));
  EXPECT_EQ(note_sha256_hex(binary).size(), 64u);
}

TEST(ContentHash, ComparisonFoldsAsciiCaseOnly) {
  const std::string lower = sha256_hex("abc");
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(sha256_hex_equal(lower, upper));
  EXPECT_FALSE(sha256_hex_equal(lower, lower.substr(1)));
  EXPECT_FALSE(sha256_hex_equal(lower, lower + "0"));
  EXPECT_FALSE(sha256_hex_equal("a@", "a`"));  // '@' and '`' are not case twins
}

// The program's threads may still hash (or log, which hashes names) while the process exits;
// the digest must not fail under them then. Each run is a fresh process, its exit racing four
// hashing threads: before the fix two runs in three died of a null read lock.
TEST(ContentHashDeathTest, ThreadsStillHashingWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int run = 0; run < 6; ++run) {
    EXPECT_EXIT(
        {
          for (int t = 0; t < 4; ++t) {
            std::thread([] {
              for (;;) (void)sha256_hex("abc");
            }).detach();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace tavlen::base
