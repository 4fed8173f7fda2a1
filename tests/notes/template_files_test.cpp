// Template files on real channel folders: the path rules, the set's refusals before anything is
// written, the undo of a set that fails part-way, and the one-file writer that never replaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "notes/template_files.h"
#include "support/file_rights.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::notes {
namespace {
namespace fs = std::filesystem;
using records::TemplateFile;
using tavlen::testing::entries_below;
using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

// A scratch folder that counts as a channel because it holds a real `.context` directory; the
// one-file writer refuses a folder without it. `dir` stands before `root` because members are
// built in that order and `root` takes its path from `dir`. The constructor body runs after both,
// so the folder can be created there. Each test builds its own `Channel` and compares what is on
// disk before and after a call.
struct Channel {
  Channel() { fs::create_directory(root / ".context"); }
  ScratchFolder dir;
  fs::path root = dir.path();
};

// Several rows break more than one rule, and the expected text fixes which one answers: `../x.md`
// is a dot segment before it is a hidden one, and `a/` is an empty segment before it is a file
// that is no note. The depth limit sits between eight segments, which pass, and nine, which don't.
TEST(TemplatePath, RulesInTheirOrder) {
  const std::string long_name = std::string(237, 'a') + ".md";  // 240 characters
  const struct {
    std::string path;
    // `nullopt` means the path is accepted.
    std::optional<std::string_view> refusal;
  } cases[] = {
      {"Daily/2024-01-01.md", std::nullopt},
      {"Daily/Note.MD", std::nullopt},
      {long_name, std::nullopt},
      {"b" + long_name, "path too long"},
      {"ä/" + std::string(234, 'a') + ".md", std::nullopt},  // characters are counted, not bytes
      {"a/b/c/d/e/f/g/h.md", std::nullopt},
      {"a/b/c/d/e/f/g/h/i.md", "path too deep"},
      {"", "empty path"},
      {"a\tb.md", "control character in path"},
      {"a\x7f.md", "control character in path"},
      {"a\\b.md", "backslash in path"},
      {"C:/x.md", "colon in path"},
      {"what?.md", "a character Windows refuses in a name"},
      {"say \"hi\".md", "a character Windows refuses in a name"},
      {"/x.md", "absolute path"},
      {"a//b.md", "empty segment"},
      {"a/", "empty segment"},
      {"../x.md", "dot segment"},
      {"a/./b.md", "dot segment"},
      {".hidden/x.md", "hidden segment"},
      {"a/.obsidian/app.json", "hidden segment"},
      {".Obsidian/app.json", "hidden segment"},
      {"notes /x.md", "segment ends with a dot or a space"},
      {"notes./x.md", "segment ends with a dot or a space"},
      {".obsidian/app.json", std::nullopt},
      {".obsidian/templates.json", std::nullopt},
      {".obsidian/daily-notes.json", std::nullopt},
      {".obsidian/plugins/x.json", "only app.json, templates.json, daily-notes.json directly under .obsidian/"},
      {".obsidian/Note.md", "only app.json, templates.json, daily-notes.json directly under .obsidian/"},
      {"a/b.txt", "not a markdown note"},
      {"a.md/b", "not a markdown note"},
  };
  // Comparing the optionals covers both outcomes at once: an accepted path must give `nullopt`, a
  // refused one exactly its text.
  for (const auto& c : cases) EXPECT_EQ(validate_template_path(c.path), c.refusal) << c.path;
}

// The rows pin down what is compared: the part before the first dot, in either case, with white
// space at its end dropped. So `nul.txt.md` counts as `nul` and `con .md` as `con`, while `co
// n.md` keeps its inner space and passes. Superscript one and three count as port digits,
// superscript four does not, and `com10` has a digit too many.
TEST(TemplatePath, ReservedWindowsNames) {
  const struct {
    std::string name;
    bool reserved;
  } cases[] = {
      {"CON.md", true},      {"nul.txt.md", true},  {"COM1.md", true},     {"lpt\u00b9.md", true},
      {"con .md", true},     {"Aux.md", true},      {"prn.md", true},      {"CONIN$.md", true},
      {"conout$.md", true},  {"LPT9.md", true},     {"com\u00b3.md", true}, {"con\u3000.md", true},
      {"con\ufeff.md", true}, {"com10.md", false},  {"com.md", false},     {"console.md", false},
      {"lpt\u2074.md", false}, {"xcon.md", false},  {"co n.md", false},
  };
  for (const auto& c : cases) {
    const auto expected = c.reserved ? std::optional<std::string_view>("reserved name") : std::nullopt;
    // The name sits below a folder, so the rule has to look past the first segment.
    EXPECT_EQ(validate_template_path("Folder/" + c.name), expected) << c.name;
  }
}

// Most rows put a good file ahead of the offending one. A writer that checked each file only as it
// reached it would leave `a.md` behind, so the whole set has to be checked first. The names
// `Straße.md` and `STRASSE.md` clash because ß folds to ss, which plain lowercasing would miss.
TEST(TemplateSet, RefusalsWriteNothing) {
  Channel ch;
  write_text(ch.root / "Existing.md", "mine");
  std::vector<TemplateFile> too_many;
  // One file over the limit of 500, each valid by itself.
  for (int i = 0; i < 501; ++i) too_many.push_back({"n" + std::to_string(i) + ".md", "x"});
  const struct {
    std::vector<TemplateFile> files;
    std::string message;
  } cases[] = {
      {too_many, "the template has 501 files; the most is 500"},
      {{{"a.md", "1"}, {"Existing.md", "2"}}, "Existing.md already exists; the template overwrites nothing"},
      {{{"a.md", "1"}, {"b/../c.md", "2"}}, "the template may not write b/../c.md: dot segment"},
      {{{"Plan.md", "1"}, {"plan.md", "2"}}, "the template writes plan.md twice"},
      {{{"Straße.md", "1"}, {"STRASSE.md", "2"}}, "the template writes STRASSE.md twice"},
      {{{"Projects.md", "1"}, {"Projects.md/Plan.md", "2"}},
       "the template writes Projects.md as a file and as a folder (Projects.md/Plan.md)"},
      {{{"a.md", "1"}, {"big.md", std::string(kTemplateFileMaxBytes + 1, 'x')}},
       "big.md is larger than any template file may be"},
      {{{"a.md", std::string(kTemplateFileMaxBytes, 'x')}, {"b.md", std::string(kTemplateFileMaxBytes, 'x')},
        {"c.md", std::string(kTemplateFileMaxBytes, 'x')}, {"d.md", std::string(kTemplateFileMaxBytes, 'x')},
        {"e.md", std::string(kTemplateFileMaxBytes, 'x')}, {"f.md", std::string(kTemplateFileMaxBytes, 'x')},
        {"g.md", std::string(kTemplateFileMaxBytes, 'x')}, {"h.md", std::string(kTemplateFileMaxBytes, 'x')},
        {"i.md", "x"}},
       "the template is larger than any template may be"},
  };
  // Taken once, after `Existing.md` is there, and shared by all rows, since no row may change the
  // folder.
  const auto before = entries_below(ch.root);
  for (const auto& c : cases) {
    auto written = write_template_set(ch.root, c.files);
    // Stops here on success, because `error()` may not be read from a result that holds a value.
    ASSERT_FALSE(written.has_value()) << c.message;
    EXPECT_EQ(written.error(), c.message);
    EXPECT_EQ(entries_below(ch.root), before) << c.message;
  }
  EXPECT_EQ(read_text(ch.root / "Existing.md"), "mine");
}

TEST(TemplateSet, WritesTheWholeSetAtItsLimits) {
  Channel ch;
  std::vector<TemplateFile> files;
  for (int i = 0; i < 499; ++i) files.push_back({"Set/n" + std::to_string(i) + ".md", "note " + std::to_string(i)});
  files[0].content = std::string(kTemplateFileMaxBytes, 'x');  // one file at its limit
  files.push_back({".obsidian/app.json", "{}"});                // 500 files, one a settings file
  auto written = write_template_set(ch.root, files);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->size(), 499u);  // the settings file is written but is no note
  EXPECT_EQ(written->front(), ch.root / "Set/n0.md");
  EXPECT_EQ(read_text(ch.root / "Set/n7.md"), "note 7");
  EXPECT_EQ(read_text(ch.root / ".obsidian/app.json"), "{}");
  // A leftover temporary file would make this 500.
  EXPECT_EQ(entries_below(ch.root / "Set").size(), 499u);  // no temporary file left

  // A whole set of exactly 2 MiB is taken.
  std::vector<TemplateFile> full;
  // Eight files at the single-file limit fill the set limit exactly; the refusal test adds one
  // byte in a ninth file to pass it.
  for (int i = 0; i < 8; ++i) full.push_back({"Full/f" + std::to_string(i) + ".md", std::string(kTemplateFileMaxBytes, 'y')});
  ASSERT_TRUE(write_template_set(ch.root, full).has_value());
  // An empty set is a success with no notes, not an error.
  EXPECT_TRUE(write_template_set(ch.root, {}).value().empty());
}

// The first two files can be written and the third cannot, so the undo has to remove `b.md`,
// `a.md` and the new folders `New` and `New/Deep`. `Locked` and its `keep.md` were there before
// and must stay.
TEST(TemplateSet, AFailurePartWayLeavesNoTrace) {
  Channel ch;
  fs::create_directory(ch.root / "Locked");
  write_text(ch.root / "Locked/keep.md", "keep");
  const auto before = entries_below(ch.root);
  // Read and execute still let the folder be listed and entered, but no entry can be created in
  // it.
  fs::permissions(ch.root / "Locked", fs::perms::owner_read | fs::perms::owner_exec);
  // The warning the failed write logs comes first on the child's output and is passed over.
  auto answer = testing::answer_without_rights_override([&] {
    auto written = write_template_set(ch.root, {{"New/Deep/a.md", "a"}, {"b.md", "b"}, {"Locked/c.md", "c"}});
    return written ? std::string("written") : written.error();
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->starts_with("Couldn't write the template's file Locked/c.md: Permission denied")) << *answer;
  EXPECT_TRUE(answer->ends_with(". Everything it had written was removed, so the channel is as it was.")) << *answer;
  // Without the write right, `keep.md` could not be deleted along with the folder.
  fs::permissions(ch.root / "Locked", fs::perms::owner_all);
  EXPECT_EQ(entries_below(ch.root), before);
}

TEST(TemplateFile, AddsOneFileAndNeverReplaces) {
  Channel ch;
  auto added = add_template_to_folder(ch.root, {"Inbox/Start.md", "# Start"});
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_TRUE(*added);
  EXPECT_EQ(read_text(ch.root / "Inbox/Start.md"), "# Start");
  // The comparison holds only for a result with the value `false`: a file already there is a
  // normal answer, not an error.
  EXPECT_EQ(add_template_to_folder(ch.root, {"Inbox/Start.md", "other"}), false);
  EXPECT_EQ(read_text(ch.root / "Inbox/Start.md"), "# Start");
  EXPECT_EQ(template_path_exists(ch.root, "Inbox/Start.md"), true);
  EXPECT_EQ(template_path_exists(ch.root, "Inbox/Other.md"), false);
  EXPECT_EQ(entries_below(ch.root / "Inbox"), std::vector<std::string>{"Start.md"});

  ScratchFolder plain;
  // A plain file named `notes`, so `notes/a.md` would need a folder where a file stands.
  write_text(ch.root / "notes", "a file");
  ScratchFolder outside;
  fs::create_directory_symlink(outside.path(), ch.root / "Linked");
  const struct {
    fs::path folder;
    std::string path;
    std::string message;
  } refusals[] = {
      {plain.path(), "a.md", "that folder is not a channel"},
      {plain.path() / "missing", "a.md", "that channel's folder is not on this computer"},
      {ch.root, "notes/a.md", "the template may not write notes/a.md: a file is where a folder would be"},
      {ch.root, "a/../../b.md", "the template may not write a/../../b.md: dot segment"},
      {ch.root, "Linked/a.md", "a linked folder or file inside the channel is not followed"},
  };
  // Asking whether a path exists must refuse with the same words as writing to it.
  for (const auto& r : refusals) {
    EXPECT_EQ(add_template_to_folder(r.folder, {r.path, "x"}), std::unexpected(r.message)) << r.path;
    EXPECT_EQ(template_path_exists(r.folder, r.path), std::unexpected(r.message)) << r.path;
  }
  // Nothing was written through the link `Linked`.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // A `.context` that is a link does not make a channel.
  ScratchFolder linked;
  // The link leads to a real `.context` directory, so a check that followed links would accept
  // this folder.
  fs::create_directory_symlink(ch.root / ".context", linked.path() / ".context");
  EXPECT_EQ(add_template_to_folder(linked.path(), {"a.md", "x"}), std::unexpected(std::string("that folder is not a channel")));
}

}  // namespace
}  // namespace tavlen::notes
