// Import and export on real folders: free names, the ".md" renaming, what a copied folder passes
// over, copies that would go into themselves, and exports that replace and merge.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "notes/import_export.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::notes {
namespace {
namespace fs = std::filesystem;
using tavlen::testing::entries_below;
using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

using Names = std::vector<std::string>;

// A channel folder and a place outside it holding the sources.
struct Fixture {
  // Members are initialised before this body runs, so root is already set. Making .context also
  // makes the Channel folder above it, which the tests then use without creating it.
  Fixture() { fs::create_directories(root / ".context"); }
  ScratchFolder channel_dir, outside_dir;
  // Built from channel_dir, so it must stay declared below it. The channel sits one level down in
  // its scratch folder, which gives a test a parent folder that holds the channel.
  fs::path root = channel_dir.path() / "Channel";
  fs::path outside = outside_dir.path();
};

TEST(ImportNames, PlainTextBecomesMarkdown) {
  // Only the last extension counts and its case does not matter: "a.b.markdown" loses just
  // ".markdown". A name that is nothing but a dot and a word, such as ".txt", has no extension to
  // replace, and ".mdx" is no match.
  const struct {
    std::string_view name, becomes;
  } cases[] = {
      {"Report.TXT", "Report.md"}, {"a.b.markdown", "a.b.md"}, {"Plan.MD", "Plan.md"}, {"Notes.MarkDown", "Notes.md"},
      {"photo.PNG", "photo.PNG"},  {"notes.mdx", "notes.mdx"}, {".env", ".env"},       {".txt", ".txt"},
      {"README", "README"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_file_name(c.name), c.becomes) << c.name;
}

TEST(Import, FilesAndFoldersTakeFreeNames) {
  Fixture f;
  write_text(f.outside / "Report.TXT", "report");
  write_text(f.outside / "archive.tar.gz", "gz");
  write_text(f.outside / "Notes/n.md", "n");
  fs::create_directories(f.root / "Notes");
  // The imported names are compared in this order, one for each source.
  const std::vector<std::string> sources = {(f.outside / "Report.TXT").string(), (f.outside / "archive.tar.gz").string(),
                                            (f.outside / "Notes").string()};
  // Inbox does not exist yet, so the import has to make it. The Notes folder at the channel's top
  // does not clash with Inbox/Notes.
  auto first = import_paths_into(f.root, "Inbox", sources);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->imported, (Names{"Inbox/Report.md", "Inbox/archive.tar.gz", "Inbox/Notes"}));
  // The slashes around the destination do not show in the returned names. The number goes before
  // the last extension only, hence "archive.tar 2.gz", and at the end of a folder name.
  auto second = import_paths_into(f.root, "/Inbox/", sources);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->imported, (Names{"Inbox/Report 2.md", "Inbox/archive.tar 2.gz", "Inbox/Notes 2"}));
  // Files are counted, not sources: the report, the archive and the n.md inside Notes.
  EXPECT_EQ(second->files, 3u);
  EXPECT_EQ(second->skipped, 0u);
  EXPECT_EQ(read_text(f.root / "Inbox/Report 2.md"), "report");
  EXPECT_EQ(read_text(f.root / "Inbox/Notes 2/n.md"), "n");
  // At the channel's top a taken folder name gets a number too.
  auto top = import_paths_into(f.root, "", {(f.outside / "Notes").string()});
  EXPECT_EQ(top.value().imported, Names{"Notes 2"});
}

TEST(Import, AFolderCopyPassesOverWhatItMayNotTake) {
  Fixture f;
  const fs::path src = f.outside / "Notes";
  // Once renamed, a.txt wants the name a.md, which its neighbour also has, so one of them must
  // become "a 2.md".
  write_text(src / "a.txt", "from txt");
  write_text(src / "a.md", "from md");
  write_text(src / "Sub/Deep/b.md", "b");
  write_text(src / "Sub/photo.png", "png");
  write_text(src / ".git/HEAD", "ref");
  write_text(src / "node_modules/x.js", "x");
  write_text(src / ".env", "secret");
  // The link targets lie outside the source folder, so linked.md could reach the copy only through
  // a followed link.
  ScratchFolder elsewhere;
  write_text(elsewhere.path() / "linked.md", "not mine");
  fs::create_symlink(elsewhere.path() / "linked.md", src / "link.md");
  fs::create_directory_symlink(elsewhere.path(), src / "LinkedFolder");
  // Opening a pipe that has no writer blocks, so a copy that tried to read this one would hang.
  // Its .md name means the extension cannot be why it is skipped.
  ASSERT_EQ(::mkfifo((src / "pipe.md").c_str(), 0644), 0);
  auto summary = import_paths_into(f.root, "", {src.string()});
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->imported, Names{"Notes"});
  // The four are a.txt, a.md, b.md and photo.png.
  EXPECT_EQ(summary->files, 4u);
  EXPECT_EQ(summary->skipped, 6u);  // .git, node_modules, .env, two links, the pipe
  EXPECT_EQ(entries_below(f.root / "Notes"),
            (Names{"Sub", "Sub/Deep", "Sub/Deep/b.md", "Sub/photo.png", "a 2.md", "a.md"}));
  // a.txt and a.md both arrive, whichever the listing gave first.
  Names texts = {read_text(f.root / "Notes/a.md"), read_text(f.root / "Notes/a 2.md")};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (Names{"from md", "from txt"}));
}

TEST(Import, SourcesThatCountAsSkipped) {
  Fixture f;
  write_text(f.outside / "build/x.md", "x");
  write_text(f.outside / ".obsidian/app.json", "{}");
  write_text(f.root / "Inbox/old.md", "old");
  const struct {
    std::string label;
    std::vector<std::string> sources;
  } cases[] = {
      {"a missing path", {(f.outside / "missing.md").string()}},
      {"an ignored folder name", {(f.outside / "build").string()}},
      {"a dot folder", {(f.outside / ".obsidian").string()}},
      {"the channel into itself", {f.root.string()}},
      {"a folder holding the channel", {f.channel_dir.path().string()}},
      {"the destination folder itself", {(f.root / "Inbox").string()}},
  };
  // No case may change the channel, so one snapshot serves them all.
  const auto before = entries_below(f.root);
  for (const auto& c : cases) {
    auto summary = import_paths_into(f.root, "Inbox", c.sources);
    ASSERT_TRUE(summary.has_value()) << c.label;
    // A skipped source is not an error: the call succeeds, with nothing imported and one skip
    // counted.
    EXPECT_TRUE(summary->imported.empty()) << c.label;
    EXPECT_EQ(summary->files, 0u) << c.label;
    EXPECT_EQ(summary->skipped, 1u) << c.label;
    EXPECT_EQ(entries_below(f.root), before) << c.label;
  }
  EXPECT_EQ(import_paths_into(f.root, "", {}).value().skipped, 0u);
  // A destination inside a folder the app leaves alone is refused before anything is copied.
  auto refused = import_paths_into(f.root, ".git/x", {(f.outside / "build").string()});
  ASSERT_FALSE(refused.has_value());
  // The path stands between the Unicode characters that isolate text direction, so a right-to-left
  // name cannot reorder the sentence around it.
  EXPECT_EQ(refused.error(), "\u2068.git/x\u2069 is inside a folder the app leaves alone, so it was not changed.");
}

TEST(Import, CollectsExactlyTheMarkdownNotes) {
  Fixture f;
  write_text(f.root / "In/a.md", "a");
  write_text(f.root / "In/Sub/b.md", "b");
  // Collecting matches ".md" exactly, so this file is left out both below its folder and when
  // passed by itself, although import_file_name ignores case.
  write_text(f.root / "In/Readme.MD", "c");
  write_text(f.root / "In/photo.png", "d");
  std::vector<fs::path> notes;
  collect_markdown_notes(f.root / "In", notes);
  collect_markdown_notes(f.root / "In/Readme.MD", notes);
  // A path that does not exist adds nothing, and what earlier calls put in the list stays.
  collect_markdown_notes(f.root / "gone.md", notes);
  // Paths compare part by part and by byte, so "Sub" sorts before "a.md".
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<fs::path>{f.root / "In/Sub/b.md", f.root / "In/a.md"}));
}

TEST(Export, CopiesOutReplacingAndMerging) {
  Fixture f;
  write_text(f.root / "Inbox/Report.md", "report");
  write_text(f.root / "Inbox/Sub/n.md", "n");
  write_text(f.root / "Top.md", "top");
  write_text(f.root / ".context/config.json", "{}");
  write_text(f.root / "node_modules/x.js", "x");
  fs::create_symlink(f.root / "Top.md", f.root / "Inbox/link.md");

  write_text(f.outside / "out/Report.md", "older");
  // For a file the destination is the full path of the copy, and a file already there is replaced.
  ASSERT_TRUE(export_from_channel(f.root, "Inbox/Report.md", f.outside / "out/Report.md").has_value());
  EXPECT_EQ(read_text(f.outside / "out/Report.md"), "report");
  // Missing folders on the way are made, and the copy may take another name.
  ASSERT_TRUE(export_from_channel(f.root, "Top.md", f.outside / "new/deep/Top copy.md").has_value());
  EXPECT_EQ(read_text(f.outside / "new/deep/Top copy.md"), "top");

  write_text(f.outside / "whole/Channel/Top.md", "older");
  write_text(f.outside / "whole/Channel/theirs.md", "theirs");
  // For a folder the destination is the parent: the copy lands below it under the folder's own
  // name, here Channel for the empty path. An existing folder is merged into, so theirs.md stays
  // while Top.md is replaced.
  ASSERT_TRUE(export_from_channel(f.root, "", f.outside / "whole").has_value());
  EXPECT_EQ(entries_below(f.outside / "whole/Channel"),
            (Names{"Inbox", "Inbox/Report.md", "Inbox/Sub", "Inbox/Sub/n.md", "Top.md", "theirs.md"}));
  EXPECT_EQ(read_text(f.outside / "whole/Channel/Top.md"), "top");

  // A folder of the channel may go to another place in the channel.
  ASSERT_TRUE(export_from_channel(f.root, "Inbox/Sub", f.root / "Copies").has_value());
  EXPECT_EQ(read_text(f.root / "Copies/Sub/n.md"), "n");
}

TEST(Export, Refusals) {
  Fixture f;
  write_text(f.root / "Inbox/Report.md", "report");
  // Because a folder lands below its destination, exporting Inbox to Inbox would make Inbox/Inbox.
  // Later/Deeper and Exports do not exist, so the refusal must work for destinations still to be
  // made.
  const struct {
    std::string rel;
    fs::path dest;
    std::string message;
  } cases[] = {
      {"Inbox/Gone.md", f.outside / "x.md", "source path does not exist"},
      {"../x.md", f.outside / "x.md", "path traversal ('..') is not allowed"},
      {"Inbox/Report.md", f.root / "Inbox/Report.md", std::string(kCopyIntoItselfRefused)},
      {"Inbox", f.root / "Inbox", std::string(kCopyIntoItselfRefused)},
      {"Inbox", f.root / "Inbox/Later/Deeper", std::string(kCopyIntoItselfRefused)},
      {"", f.root / "Exports", std::string(kCopyIntoItselfRefused)},
  };
  const auto before = entries_below(f.root);
  for (const auto& c : cases) {
    // An expected equals an unexpected only when it holds an error and the errors match, so this
    // checks both the failure and its message.
    EXPECT_EQ(export_from_channel(f.root, c.rel, c.dest), std::unexpected(c.message)) << c.rel << " to " << c.dest;
  }
  // Folders are listed too, so a destination folder made before the refusal would show here.
  EXPECT_EQ(entries_below(f.root), before);
  // The listing gives names only. A file copied onto itself could end up empty under the same
  // name, so its text is checked as well.
  EXPECT_EQ(read_text(f.root / "Inbox/Report.md"), "report");
}

}  // namespace
}  // namespace tavlen::notes
