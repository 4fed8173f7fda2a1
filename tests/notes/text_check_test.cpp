#include "notes/text_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::notes {
namespace {

using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

// Sets a file's last-write time to `seconds` from now (negative: in the past).
void set_age(const std::filesystem::path& file, long seconds) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec =
      std::chrono::duration_cast<std::chrono::seconds>(now).count() + seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Rewrites the file with other bytes of the same length and puts its time back, so only a
// fresh read can tell the change.
void swap_content_keeping_stamp(const std::filesystem::path& file, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  write_text(file, bytes);
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(TextCheck, VerdictsOfContent) {
  ScratchFolder dir;
  struct Case { std::string bytes; TextVerdict verdict; };
  const Case cases[] = {
      {"", TextVerdict::Text},
      {"# Plan\n\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\n", TextVerdict::Text},
      {std::string("nul\0inside", 10), TextVerdict::Text},
      {"caf\xe9", TextVerdict::NotText},
      {"cut at the end \xe2\x82", TextVerdict::NotText},  // below the cap a cut is a flaw
      {"\x89PNG\r\n\x1a\n", TextVerdict::NotText},
  };
  int i = 0;
  for (const Case& c : cases) {
    auto file = dir / ("f" + std::to_string(i++));
    write_text(file, c.bytes);
    TextVerdictCache cache(10);
    EXPECT_EQ(text_check(file, cache), c.verdict) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TextCheck, FilesBeyondTheCapAreJudgedByTheirHead) {
  ScratchFolder dir;
  const std::string head(kTextReadCap - 1, 'a');
  TextVerdictCache cache(10);
  // The cap ends inside a three-byte character: only that cut, so text.
  write_text(dir / "cut", head + "\xe2\x82\xac tail");
  EXPECT_EQ(text_check(dir / "cut", cache), TextVerdict::Text);
  // Exactly the cap long and ending in a cut character: text as well.
  write_text(dir / "exact", head + "\xe2");
  EXPECT_EQ(text_check(dir / "exact", cache), TextVerdict::Text);
  // A bad byte after the cap is never read.
  write_text(dir / "late-flaw", head + "b\xff");
  EXPECT_EQ(text_check(dir / "late-flaw", cache), TextVerdict::Text);
  // A bad byte inside the cap counts.
  write_text(dir / "flaw", head.substr(1) + "\xff" + "bb");
  EXPECT_EQ(text_check(dir / "flaw", cache), TextVerdict::NotText);
}

TEST(TextCheck, UnreadableEntries) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  write_text(dir / "target.md", "text");
  std::filesystem::create_symlink(dir / "target.md", dir / "link.md");
  TextVerdictCache cache(10);
  EXPECT_EQ(text_check(dir / "missing", cache), TextVerdict::Unreadable);
  EXPECT_EQ(text_check(dir / "folder", cache), TextVerdict::Unreadable);
  EXPECT_EQ(text_check(dir / "dangling", cache), TextVerdict::Unreadable);
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(text_check(dir / "pipe.md", cache), TextVerdict::Unreadable);  // not waited on
  EXPECT_EQ(text_check(dir / "link.md", cache), TextVerdict::Text);  // links are followed
}

TEST(TextCheck, OnlySettledFilesAreCached) {
  ScratchFolder dir;
  struct Case { long age_seconds; bool cached; };
  const Case cases[] = {{-60, true}, {-3, true}, {0, false}, {3600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age_seconds);
    auto file = dir / ("note" + std::to_string(c.age_seconds) + ".md");
    write_text(file, "plain");
    set_age(file, c.age_seconds);
    TextVerdictCache cache(10);
    EXPECT_EQ(text_check(file, cache), TextVerdict::Text);
    EXPECT_EQ(cache.size(), c.cached ? 1u : 0u);
    swap_content_keeping_stamp(file, "pl\xff" "in");
    // A cached verdict stands for the unchanged stamp; otherwise the file is read again.
    EXPECT_EQ(text_check(file, cache), c.cached ? TextVerdict::Text : TextVerdict::NotText);
  }
}

TEST(TextCheck, AChangedStampIsReadAgain) {
  ScratchFolder dir;
  auto file = dir / "note.md";
  write_text(file, "plain");
  set_age(file, -60);
  TextVerdictCache cache(10);
  EXPECT_EQ(text_check(file, cache), TextVerdict::Text);
  write_text(file, "pl\xff" "in");
  set_age(file, -30);
  EXPECT_EQ(text_check(file, cache), TextVerdict::NotText);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(TextVerdictCache, AFullMapIsEmptiedBeforeTheNextStore) {
  TextVerdictCache cache(3);
  for (int i = 0; i < 3; ++i) cache.store("/n" + std::to_string(i), 1, 1, TextVerdict::Text);
  EXPECT_EQ(cache.size(), 3u);
  cache.store("/n3", 1, 1, TextVerdict::NotText);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.lookup("/n3", 1, 1), TextVerdict::NotText);
  EXPECT_EQ(cache.lookup("/n0", 1, 1), std::nullopt);
  // Keys are compared as paths; size and time must both match.
  EXPECT_EQ(cache.lookup("//n3", 1, 1), TextVerdict::NotText);
  EXPECT_EQ(cache.lookup("/n3", 2, 1), std::nullopt);
  EXPECT_EQ(cache.lookup("/n3", 1, 2), std::nullopt);
  cache.store("/u", 1, 1, TextVerdict::Unreadable);
  EXPECT_EQ(cache.lookup("/u", 1, 1), std::nullopt);
}

}  // namespace
}  // namespace tavlen::notes
