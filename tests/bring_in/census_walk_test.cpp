/*
 * Runs the folder walk over real trees and checks what it reports. One walk gives a census, with
 * notes, pictures, bytes, skipped folders and labelled groups of left-out files, and also, when
 * asked, the channels found below the root. Meeting more entries than the limit turns the whole
 * answer into an error. The other tests cover the helpers for number formats, slash paths and
 * telling kernel files apart.
 */
#include "bring_in/census_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

#include "bring_in/copy_folder_in.h"
#include "support/file_text.h"
#include "support/pipes_and_devices.h"
#include "support/scratch_folder.h"

namespace tavlen::bring_in {
namespace {
namespace fs = std::filesystem;
using records::FileGroup;
using records::InTheWay;
using testing::write_text;

// A file of `size` bytes that takes no room on disk.
void sized(const fs::path& path, std::uint64_t size) {
  // truncate does not create a file, so it is made first and then grown; the added length is a
  // hole that reads as zeros.
  write_text(path, "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// One entry goes by extension, written without its dot, and one by whole name. The extension
// matches in either letter case: "tiff" catches scan.TIFF below.
notes::FileTypeList with_off_types() {
  notes::FileTypeList list = notes::default_file_types();
  list.off.push_back({"tiff", records::EntryBy::extension});
  list.off.push_back({".envrc", records::EntryBy::name});
  return list;
}

TEST(CensusWalk, CountsGroupsSkipsAndFindsChannels) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch / "root";
  // The ~$ prefix does not keep a note from being counted, while ~$report.pdf below shows up in
  // neither the counts nor the groups.
  for (const char* note : {"a.md", "sub/b.md", "~$ideas.md"}) write_text(root / note, "hi");
  write_text(root / "pic.png", "12345");
  write_text(root / "~$report.pdf", "pdf");
  // 20 x 1,048,576 is 20,971,520, so this picture sits exactly on the limit and counts; one byte
  // more puts big.png in the group over 20 MB. huge.md is likewise one byte over 10 MB.
  sized(root / "edge.png", 20'971'520);
  sized(root / "big.png", 20'971'521);
  sized(root / "huge.md", 10'485'761);
  write_text(root / "bad.md", "\xff\xfe");
  write_text(root / "Photo.HEIC", "1234");
  write_text(root / "sub" / "clip.heic", "5678");
  write_text(root / "Makefile", "all:");
  // A dot with nothing after it is no extension, so this file is grouped with Makefile.
  write_text(root / "archive.", "a");
  write_text(root / ".gitignore", "*");
  write_text(root / "a.b.TAR", "t");
  write_text(root / "scan.TIFF", "tif");
  write_text(root / ".envrc", "e");
  // These names are passed over in silence: they appear in no count and no group.
  for (const char* junk : {".DS_Store", ".localized", "._photo.jpg", "._", "sub/.DS_Store"}) {
    write_text(root / junk, "junk");
  }
  // Two folders of this name are met at different depths, yet the list of skipped folders names it
  // once.
  write_text(root / "node_modules" / "x.md", "x");
  write_text(root / "sub" / "node_modules" / "y.md", "y");
  write_text(root / ".git" / "HEAD", "ref");
  write_text(root / ".obsidian" / "app.json", "{}");
  write_text(scratch / "outside" / "far.md", "far");
  fs::create_symlink(root / "a.md", root / "lnk");
  // The link is listed with size 0 and not entered, so far.md adds nothing to the notes.
  fs::create_directory_symlink(scratch / "outside", root / "sub" / "dirlink");
  // The root's own record is not reported; only folders below the root can be found as channels.
  write_text(root / ".context" / "config.json", R"({"serverVaultId":"own"})");
  write_text(root / "A" / ".context" / "config.json", R"({"serverVaultId":"v"})");
  write_text(root / "B" / ".context" / "config.json", "{}");
  fs::create_directories(root / "C");
  fs::create_directory_symlink(scratch / "outside", root / "C" / ".context");

  const notes::FileTypeList types = with_off_types();
  auto walked = census_walk(root, kCensusEntryLimit, true, &types);
  ASSERT_TRUE(walked.has_value()) << walked.error();
  const FolderCensus& census = walked->census;
  EXPECT_EQ(census.notes, 3u);
  EXPECT_EQ(census.pictures, 2u);
  EXPECT_EQ(census.bytes, 2u + 2u + 2u + 5u + 20'971'520u);
  // Groups run from the largest count down, then by label, and the files in a group by path in
  // byte order, which puts "Makefile" before "archive.". The off list is asked first, so .envrc
  // gets its own label instead of joining the dot files.
  const std::vector<FileGroup> groups = {
      {".heic", 2, {{"Photo.HEIC", 4}, {"sub/clip.heic", 4}}},
      {"files with no extension", 2, {{"Makefile", 4}, {"archive.", 1}}},
      {"links", 2, {{"lnk", 0}, {"sub/dirlink", 0}}},
      {".envrc (not on your plan)", 1, {{".envrc", 1}}},
      {".tar", 1, {{"a.b.TAR", 1}}},
      {".tiff (not on your plan)", 1, {{"scan.TIFF", 3}}},
      {"dot files", 1, {{".gitignore", 1}}},
      {"files over 20 MB", 1, {{"big.png", 20'971'521}}},
      {"notes over 10 MB", 1, {{"huge.md", 10'485'761}}},
      {"text files that are not UTF-8", 1, {{"bad.md", 2}}},
  };
  EXPECT_EQ(census.left_out, groups);
  EXPECT_EQ(census.skipped_folders, (std::vector<std::string>{".git", ".obsidian", "node_modules"}));
  // The order of the finds is not part of the promise, so a copy is sorted. The flag is true for
  // A, with its serverVaultId, and for C, whose .context is a link, but false for B's empty
  // record.
  std::vector<InTheWay> found = walked->found;
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  EXPECT_EQ(found, (std::vector<InTheWay>{{(root / "A").string(), true},
                                          {(root / "B").string(), false},
                                          {(root / "C").string(), true}}));

  auto unlooked = census_walk(root, kCensusEntryLimit, false, &types);
  ASSERT_TRUE(unlooked.has_value());
  EXPECT_TRUE(unlooked->found.empty());
}

TEST(CensusWalk, EntryLimitCountsWhatTheWalkMeets) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch / "root";
  // Four entries: x, x/a.md, node_modules (not entered), lnk (not followed).
  write_text(root / "x" / "a.md", "a");
  write_text(root / "node_modules" / "p" / "q.md", "q");
  fs::create_directory_symlink(root / "x", root / "lnk");
  // A tree of exactly the limit is accepted. The root itself is not counted, nor is anything
  // inside node_modules.
  EXPECT_TRUE(census_walk(root, 4, true, nullptr).has_value());
  // This file never shows in the census but is still an entry, the fifth, so a limit of 4 now
  // refuses and 5 passes.
  write_text(root / "x" / ".DS_Store", "");
  auto refused = census_walk(root, 4, true, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "It is too large to check: it holds more than 4 files and folders.");
  EXPECT_TRUE(census_walk(root, 5, true, nullptr).has_value());
}

TEST(CensusWalk, NamesHoldingABackslashAreLeftOut) {
  testing::ScratchFolder scratch;
  write_text(scratch / "a\\b.md", "x");
  // A folder with such a name is not entered, so in.md is not counted either. Nothing lands in the
  // groups, so these names vanish from the census without a trace.
  write_text(scratch / "x\\y" / "in.md", "x");
  write_text(scratch / "plain.md", "x");
  auto walked = census_walk(scratch.path(), kCensusEntryLimit, true, nullptr);
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(walked->census.notes, 1u);
  EXPECT_TRUE(walked->census.left_out.empty());
}

TEST(CensusWalk, AFolderThatCannotBeListedIsAnEmptyCensus) {
  // The answer is a value and not an error, so a caller cannot tell this folder from an empty one.
  auto walked = census_walk("/nowhere/at/all", kCensusEntryLimit, true, nullptr);
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(walked->census.notes, 0u);
  EXPECT_TRUE(walked->census.left_out.empty());
}

TEST(CensusWalk, NumberFormats) {
  // The largest 64-bit value checks that grouping carries on through all seven groups of digits.
  const std::pair<std::uint64_t, const char*> counts[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {20000, "20,000"}, {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"}};
  for (auto [n, text] : counts) EXPECT_EQ(format_count(n), text) << n;
  // Exact halves go to the even digit: 0.25 MB shows as 0.2 and 0.75 as 0.8. The unit is chosen
  // before rounding, so one byte under a gigabyte shows as 1024.0 MB.
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {0, "0.0 MB"},           {262'144, "0.2 MB"},         {786'432, "0.8 MB"},
      {20'971'520, "20.0 MB"}, {1'073'741'823, "1024.0 MB"}, {1'073'741'824, "1.0 GB"},
      {2'147'483'648, "2.0 GB"}};
  for (auto [n, text] : sizes) EXPECT_EQ(format_size(n), text) << n;
}

TEST(CensusWalk, RelativeSlashPath) {
  // A file directly in the root keeps its bare name, and a slash at the end of the root makes no
  // difference. A folder outside the root falls back to the file name alone.
  EXPECT_EQ(relative_slash_path("/r", "/r", "a.md"), "a.md");
  EXPECT_EQ(relative_slash_path("/r/x/y", "/r/", "a.md"), "x/y/a.md");
  EXPECT_EQ(relative_slash_path("/elsewhere", "/r", "a.md"), "a.md");
}

TEST(CensusWalk, ListsWhatACopyPassesOverAsSpecialFilesAndCountsNoneAsNotes) {
  testing::ScratchFolder scratch;
  const fs::path root = scratch / "root";
  write_text(root / "a.md", "hi");
  // An empty regular file is still a note, which makes two together with a.md.
  write_text(root / "empty.md", "");
  ASSERT_TRUE(testing::make_pipe(root / "pipe.md"));
  fs::create_directories(root / "sub");
  ASSERT_TRUE(testing::make_socket(root / "sub" / "socket.md"));
  // Making a device usually takes extra rights, so its row is expected only when that worked.
  const bool device = testing::make_endless_device(root / "zero-device.md");
  // The link is judged as a link, not by the device behind it, so it joins the "links" group.
  fs::create_symlink("/dev/zero", root / "zero.md");

  auto walked = census_walk(root, kCensusEntryLimit, false, nullptr);
  ASSERT_TRUE(walked.has_value()) << walked.error();
  EXPECT_EQ(walked->census.notes, 2u);
  std::vector<records::GroupFile> special = {{"pipe.md", 0}, {"sub/socket.md", 0}};
  if (device) special.push_back({"zero-device.md", 0});
  EXPECT_EQ(walked->census.left_out,
            (std::vector<FileGroup>{{kSpecialFilesLabel, special.size(), special}, {"links", 1, {{"zero.md", 0}}}}));
}

TEST(CensusWalk, TellsTheKernelsOwnFilesFromEmptyOnes) {
  testing::ScratchFolder scratch;
  // This file and /proc/self/status both report size 0, so size alone cannot give the right answer
  // for both.
  write_text(scratch / "empty.md", "");
  write_text(scratch / "full.md", "full");
  struct Case {
    fs::path folder;
    const char* name;
    bool kernel;
  };
  for (const Case& c : {Case{scratch.path(), "empty.md", false}, Case{scratch.path(), "full.md", false},
                        Case{"/proc/self", "status", true}}) {
    auto folder = platform::open_folder(c.folder);
    ASSERT_TRUE(folder) << c.folder;
    auto file = platform::open_regular_file_at(folder->fd(), c.name);
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(is_kernel_file(*file), c.kernel) << c.name;
  }
}

}  // namespace
}  // namespace tavlen::bring_in
