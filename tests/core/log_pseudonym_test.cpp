#include "core/log_pseudonym.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::core {
namespace {

using testing::ScratchFolder;

constexpr std::string_view kHex64 =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

LogKey counting_key() {
  LogKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

TEST(LogPseudonym, IsHmacSha256PrefixInLowerHex) {
  // Reference values from an independent HMAC-SHA-256 over the key 00 01 ... 1f.
  LogKey key = counting_key();
  EXPECT_EQ(log_name_pseudonym(key, "Notes"), "{n:2268c62d8c}");
  EXPECT_EQ(log_name_pseudonym(key, "notes"), "{n:53ecf36184}");
  EXPECT_EQ(log_name_pseudonym(key, ""), "{n:d38b42096d}");
  EXPECT_EQ(log_name_pseudonym(key, "Notes"), log_name_pseudonym(key, "Notes"));
  LogKey other = key;
  other[31] ^= 1;
  EXPECT_NE(log_name_pseudonym(other, "Notes"), "{n:2268c62d8c}");
  EXPECT_EQ(log_name_pseudonym(key, "Notes"), "{n:2268c62d8c}");  // back to the first key
}

TEST(IsolateText, WrapsOnceAndRemovesInnerMarksOnly) {
  EXPECT_EQ(isolate_text(""), "\xE2\x81\xA8\xE2\x81\xA9");
  EXPECT_EQ(isolate_text("a\xE2\x81\xA9 b\xE2\x81\xA8/c"), "\xE2\x81\xA8" "a b/c\xE2\x81\xA9");
  // Other invisible marks (U+2066) stay.
  EXPECT_EQ(isolate_text("x\xE2\x81\xA6y"), "\xE2\x81\xA8x\xE2\x81\xA6y\xE2\x81\xA9");
}

std::optional<LogKey> key_from_hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  LogKey key{};
  for (std::size_t i = 0; i < 32; ++i) {
    key[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return key;
}

void expect_fresh_key_file(const std::filesystem::path& file) {
  std::string text = testing::read_text(file);
  ASSERT_EQ(text.size(), 64u) << text;
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  // Two version-4 UUIDs: version digits at the 13th and 45th places, variant at the 17th and 49th.
  EXPECT_EQ(text[12], '4');
  EXPECT_EQ(text[44], '4');
  EXPECT_NE(std::string_view("89ab").find(text[16]), std::string_view::npos);
  EXPECT_NE(std::string_view("89ab").find(text[48]), std::string_view::npos);
  EXPECT_EQ(current_log_key(), key_from_hex(text));
  auto perms = std::filesystem::status(file).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LoadLogPseudonymKey, AcceptsValidFilesWithoutRewritingThem) {
  LogKey expected = counting_key();
  std::string upper(kHex64);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string plus(kHex64);
  plus[20] = '+';  // group 10 "0a" written as "+a"
  struct Case {
    const char* label;
    std::string content;
  } cases[] = {
      {"line end", std::string(kHex64) + "\n"},
      {"blanks around", "  \t" + std::string(kHex64) + " \r\n"},
      {"unicode white space around", "\xE3\x80\x80" + std::string(kHex64) + "\xC2\xA0"},
      {"upper case", upper},
      {"plus sign in a group", plus},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    testing::write_text(folder / "log-pseudonym.key", c.content);
    load_log_pseudonym_key(folder.path());
    EXPECT_EQ(current_log_key(), expected) << c.label;
    EXPECT_EQ(testing::read_text(folder / "log-pseudonym.key"), c.content) << c.label;
  }
}

TEST(LoadLogPseudonymKey, ReplacesMissingOrMalformedFiles) {
  std::string with_g(kHex64), with_minus(kHex64), cut(kHex64);
  with_g[40] = 'g';
  with_minus[20] = '-';
  cut.replace(61, 2, "\xC3\xA9");  // "é" across the last two groups, still 64 bytes
  struct Case {
    const char* label;
    std::optional<std::string> content;  // nullopt: no file
  } cases[] = {
      {"missing", std::nullopt},
      {"63 digits", std::string(kHex64.substr(1))},
      {"65 digits", std::string(kHex64) + "0"},
      {"a g", with_g},
      {"a minus sign", with_minus},
      {"a multi-byte character cut in two", cut},
      {"not UTF-8", std::string(kHex64.substr(0, 63)) + "\xFF"},
      {"empty", std::string()},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    if (c.content) testing::write_text(folder / "log-pseudonym.key", *c.content);
    load_log_pseudonym_key(folder.path());
    SCOPED_TRACE(c.label);
    expect_fresh_key_file(folder / "log-pseudonym.key");
  }
}

TEST(LoadLogPseudonymKey, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
  ScratchFolder scratch;
  std::filesystem::path folder = scratch / "config" / "com.orvek.tavlen";
  load_log_pseudonym_key(folder);
  expect_fresh_key_file(folder / "log-pseudonym.key");
  EXPECT_EQ(testing::count_entries(folder), 1);
}

TEST(LoadLogPseudonymKey, UnwritablePlaceStillSetsAFreshKeyEachRun) {
  ScratchFolder scratch;
  testing::write_text(scratch / "blocker", "a file where the folder should be");
  load_log_pseudonym_key(scratch / "blocker");
  LogKey first = current_log_key();
  load_log_pseudonym_key(scratch / "blocker");
  EXPECT_NE(current_log_key(), first);
  EXPECT_EQ(testing::read_text(scratch / "blocker"), "a file where the folder should be");
}

}  // namespace
}  // namespace tavlen::core
