/*
 * Checks how a text path given relative to a channel's root becomes a place on disk, and how a
 * place on disk becomes such a text again. One table of accepted and refused texts runs through
 * both `resolve_in_channel`, which answers with a path, and `open_channel_entry`, which answers
 * with an open folder and a name, so the two are held to the same verdicts. The fixture builds a
 * small vault with notes and links, next to an `outside` folder that shows whether anything
 * escaped. The later tests need no fixture: they cover normalizing, alias names, recognising a
 * vault folder and measuring one.
 */
#include "vaults/channel_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/beneath.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::vaults {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::write_text;

// Every entry below `folder`, links included, as relative text (to show nothing was touched).
std::set<std::string> tree_of(const fs::path& folder) {
  // A sorted set makes two snapshots comparable with `==`, whatever order the disk yields its
  // entries in.
  std::set<std::string> out;
  // The iterator does not follow folder links by default, so `inner-link`, which points at its own
  // parent, cannot send this walk round in circles.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    out.insert(fs::relative(it->path(), folder).native());
  }
  return out;
}

class ChannelPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root sits one level down in the scratch folder, which leaves room for `outside` beside
    // it, within the test's own space.
    root_ = scratch_ / "vault";
    write_text(root_ / "a.md", "a");
    write_text(root_ / "notes" / "a.md", "n");
    write_text(scratch_ / "outside" / "secret.md", "s");
    // The links differ on purpose: this one leads out of the root, while `inner-link` and
    // `file-link.md` stay inside it. All are refused, so the rule is about being a link, not about
    // where it leads.
    fs::create_directory_symlink(scratch_ / "outside", root_ / "link");
    fs::create_directory_symlink(root_ / "notes", root_ / "notes" / "inner-link");
    fs::create_symlink(root_ / "a.md", root_ / "file-link.md");
    // Creating a link does not need its target to exist; `nowhere` is not made by the fixture, so
    // this one dangles.
    fs::create_symlink(scratch_ / "nowhere", root_ / "dangling");
  }
  ScratchFolder scratch_;
  fs::path root_;
};

// One input and the one outcome that both the path form and the descriptor form must give for it.
struct Row {
  std::string rel;
  std::string expected;  // the path below the root ("" = the root), or the refusal text
  bool refused;
};

Row ok(std::string rel, std::string below) { return {std::move(rel), std::move(below), false}; }
Row no(std::string rel, std::string_view text) { return {std::move(rel), std::string(text), true}; }

TEST_F(ChannelPathsTest, TableOfRelativePaths) {
  // Linux file systems commonly cap a name at 255 bytes, so looking up this one fails with
  // ENAMETOOLONG, which is error 36.
  const std::string long_name(300, 'x');
  // Some rows break two rules at once and so fix the order of the checks. `/..` is refused as
  // absolute, not as traversal; `C:\..` and `../C:` are refused as traversal, not for the colon.
  // The order is therefore absolute form, then traversal, then alias names. Backslashes count as
  // separators throughout, while percent escapes are not decoded, so `..%2fx.md` is one ordinary
  // name.
  const std::vector<Row> rows = {
      // The root itself and plain forms.
      ok("", ""),
      ok(".", ""),
      ok("./", ""),
      ok("./notes//a.md/", "notes/a.md"),
      ok("notes/a.md", "notes/a.md"),
      ok("notes\\a.md", "notes/a.md"),
      ok(".\\notes\\\\a.md\\", "notes/a.md"),
      ok("notes/./a.md", "notes/a.md"),
      ok("./a/./b/.", "a/b"),
      ok("a.md", "a.md"),
      // Entries that need not exist; a file in the middle ends the link walk.
      ok("new/folder/note.md", "new/folder/note.md"),
      ok("a.md/b.md", "a.md/b.md"),
      ok("a.md/link/x.md", "a.md/link/x.md"),
      // Absolute forms.
      no("/a.md", kAbsolutePathRefused),
      no("\\a.md", kAbsolutePathRefused),
      no("/", kAbsolutePathRefused),
      no("//server/share/x.md", kAbsolutePathRefused),
      no("\\\\server\\share\\x.md", kAbsolutePathRefused),
      no("\\\\?\\C:\\x.md", kAbsolutePathRefused),
      no("\\\\.\\pipe\\x", kAbsolutePathRefused),
      no("/..", kAbsolutePathRefused),
      no("/etc/passwd", kAbsolutePathRefused),
      // Traversal, even where it would stay inside.
      no("..", kTraversalRefused),
      no("../x.md", kTraversalRefused),
      no("a/../b.md", kTraversalRefused),
      no("notes/..", kTraversalRefused),
      no("..\\x.md", kTraversalRefused),
      no("a\\..\\..\\etc\\passwd", kTraversalRefused),
      no("../C:", kTraversalRefused),
      no("x/../../..", kTraversalRefused),
      no("notes/a.md/../x", kTraversalRefused),
      no("C:\\..", kTraversalRefused),
      // Drive forms do not exist on Linux: the colon refuses them as names.
      no("C:a.md", kAliasNameRefused),
      no("C:\\x.md", kAliasNameRefused),
      no("c:/x.md", kAliasNameRefused),
      // Names Windows would read as other names.
      no("notes/a.md ", kAliasNameRefused),
      no("a.", kAliasNameRefused),
      no("...", kAliasNameRefused),
      no("notes/.../x", kAliasNameRefused),
      no("a.md:zone", kAliasNameRefused),
      no("a:b/c.md", kAliasNameRefused),
      no("notes./a.md", kAliasNameRefused),
      no("dir /a.md", kAliasNameRefused),
      no("trailing-dot./", kAliasNameRefused),
      no("  ", kAliasNameRefused),
      no("ok.md.", kAliasNameRefused),
      // Forms that pass: device and short names, hidden names, odd characters, encodings.
      ok(" lead.md", " lead.md"),
      ok("con.md", "con.md"),
      ok("nul", "nul"),
      ok("CON/aux.md", "CON/aux.md"),
      ok(".hidden", ".hidden"),
      ok(".context/config.json", ".context/config.json"),
      ok("PROGRA~1/x.md", "PROGRA~1/x.md"),
      ok("a?b*.md", "a?b*.md"),
      ok("tab\there.md", "tab\there.md"),
      ok("bell\x07.md", "bell\x07.md"),
      ok("new\nline.md", "new\nline.md"),
      ok("%2e%2e/x.md", "%2e%2e/x.md"),
      ok("..%2fx.md", "..%2fx.md"),
      ok("a%5C..%5Cb.md", "a%5C..%5Cb.md"),
      ok("..a.md", "..a.md"),
      ok("émoji 📝.md", "émoji 📝.md"),
      ok("\xff\xfe.", "\xff\xfe."),  // not valid text: the name test leaves it alone
      // A NUL would cut the name short on disk.
      no(std::string("nul\0byte.md", 11), kNulNameRefused),
      // Links below the root, on the way or last, dangling or not.
      no("link", kLinkRefused),
      no("link/secret.md", kLinkRefused),
      no("link\\secret.md", kLinkRefused),
      no("file-link.md", kLinkRefused),
      no("dangling", kLinkRefused),
      no("dangling/x.md", kLinkRefused),
      no("notes/inner-link/a.md", kLinkRefused),
      // Another read failure is the system's own text.
      no(long_name + "/x.md", "File name too long (os error 36)"),
  };
  // A loop over an emptied table would pass without checking anything, so the row count has a
  // floor.
  ASSERT_GE(rows.size(), 60u);

  // Taken before the first row and compared after the last, so a folder or file made by either
  // function for any row shows up as a difference.
  const std::set<std::string> before = tree_of(root_);
  for (const Row& row : rows) {
    // All rows share one loop, so a failure has to carry its input text to be traceable. A failed
    // ASSERT leaves the whole test, and the rows after it do not run.
    SCOPED_TRACE("rel = \"" + row.rel + "\"");
    auto result = resolve_in_channel(root_, row.rel);
    if (row.refused) {
      ASSERT_FALSE(result.has_value()) << result->native();
      EXPECT_EQ(result.error(), row.expected);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      // The empty case is separate because `root_ / ""` appends a separator, giving `vault/`
      // instead of `vault`. The comparison uses native text, which is stricter than comparing
      // paths: path equality would treat `a//b` and `a/b` as the same.
      fs::path want = row.expected.empty() ? root_ : root_ / row.expected;
      EXPECT_EQ(result->native(), want.native());
    }
    // The descriptor form refuses the same paths with the same texts and reaches the same entries
    // (or finds a folder on the way missing).
    auto entry = open_channel_entry(root_, row.rel);
    if (row.refused) {
      ASSERT_FALSE(entry.has_value());
      EXPECT_EQ(entry.error().text, row.expected);
    } else {
      fs::path want = row.expected.empty() ? root_ : root_ / row.expected;
      // Both outcomes are right for an accepted text. `con.md` does not exist but its folder does,
      // so it can be opened as an entry; `new/folder/note.md` has no folder `new` to open, so it
      // is reported as missing, still with the full path it stands for.
      if (entry) {
        EXPECT_EQ(entry->path.native(), want.native());
      } else {
        EXPECT_EQ(entry.error().kind, ChannelEntryError::Kind::missing) << entry.error().text;
        EXPECT_EQ(entry.error().path.native(), want.native());
      }
    }
  }
  EXPECT_EQ(tree_of(root_), before) << "resolution must not touch the disk";
}

TEST_F(ChannelPathsTest, AnEntryIsItsFolderByDescriptorAndItsName) {
  using Kind = ChannelEntryError::Kind;
  auto note = open_channel_entry(root_, "notes/a.md");
  ASSERT_TRUE(note.has_value()) << note.error().text;
  // The entry is split in two: `folder` holds the descriptor of `notes`, and `name` is the last
  // part alone, to be used relative to that descriptor.
  EXPECT_EQ(note->name, "a.md");
  EXPECT_EQ(note->status.kind, platform::EntryKind::File);
  // The handle stays on the folder it opened, whatever takes the folder's name later.
  fs::rename(root_ / "notes", root_ / "moved");
  // From here the name `notes` leads to `outside`. Creating the file by path would land there,
  // while creating it by descriptor lands in the renamed folder.
  fs::create_directory_symlink(scratch_ / "outside", root_ / "notes");
  ASSERT_TRUE(platform::create_new_file_at(note->folder.fd(), "new.md", 0644));
  EXPECT_TRUE(fs::exists(root_ / "moved/new.md"));
  EXPECT_FALSE(fs::exists(scratch_ / "outside/new.md"));
  // A new call walks the names afresh and so meets the link, unlike the entry opened earlier.
  EXPECT_EQ(open_channel_entry(root_, "notes/a.md").error().text, kLinkRefused);

  auto root_itself = open_channel_entry(root_, "");
  ASSERT_TRUE(root_itself.has_value());
  // The root has no parent within the channel, so it is expressed as `.` inside its own
  // descriptor.
  EXPECT_EQ(root_itself->name, ".");
  EXPECT_EQ(root_itself->status.kind, platform::EntryKind::Folder);

  // A link at the entry itself only when asked for; made folders only when asked for, and never
  // through a link.
  auto link = open_channel_entry(root_, "dangling", {.refuse_link = false});
  ASSERT_TRUE(link.has_value());
  // The status describes the link itself. Had it been followed, the absent target would have given
  // `Missing`.
  EXPECT_EQ(link->status.kind, platform::EntryKind::Link);
  // Without `make_folders` an absent folder on the way is an error, and nothing is created for it.
  EXPECT_EQ(open_channel_entry(root_, "new/er/x.md").error().kind, Kind::missing);
  auto made = open_channel_entry(root_, "new/er/x.md", {.make_folders = true});
  ASSERT_TRUE(made.has_value()) << made.error().text;
  // Only the folders leading to the entry are made. The last name, `x.md`, is left for the caller
  // to create, hence `Missing`.
  EXPECT_EQ(made->status.kind, platform::EntryKind::Missing);
  EXPECT_TRUE(fs::is_directory(root_ / "new/er"));
  auto through = open_channel_entry(root_, "link/made/x.md", {.make_folders = true});
  ASSERT_FALSE(through.has_value());
  EXPECT_EQ(through.error().text, kLinkRefused);
  // The link is refused before any folder is made beyond it.
  EXPECT_FALSE(fs::exists(scratch_ / "outside/made"));
  // `a.md` is a file where a folder is needed. Making folders cannot cure that, so the kind is
  // `failed` with the system's text, not `missing`.
  auto blocked = open_channel_entry(root_, "a.md/x/y.md", {.make_folders = true});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, Kind::failed);
  EXPECT_EQ(blocked.error().text, "Not a directory (os error 20)");

  auto gone = open_channel_entry(scratch_ / "no-such-channel", "a.md", {.make_folders = true});
  ASSERT_FALSE(gone.has_value());
  // `make_folders` works below the root and does not create the root. An absent root has its own
  // kind, so a caller can tell a vanished channel from an absent folder inside it.
  EXPECT_EQ(gone.error().kind, Kind::no_root);
  EXPECT_FALSE(fs::exists(scratch_ / "no-such-channel"));
}

TEST_F(ChannelPathsTest, RootIsUsedAsGivenAndMayBeALink) {
  // An untidy root is normalized lexically, not made canonical.
  auto untidy = resolve_in_channel(root_.native() + "/./notes/..//", "notes/a.md");
  ASSERT_TRUE(untidy.has_value()) << untidy.error();
  // In `/./notes/..//` the dot is dropped, `notes` and `..` cancel, and the trailing separators
  // go, which leaves the root. A `..` is thus accepted in the root, though it is refused in the
  // relative text.
  EXPECT_EQ(untidy->native(), (root_ / "notes" / "a.md").native());

  fs::create_directory_symlink(root_, scratch_ / "vault-link");
  auto through_link = resolve_in_channel(scratch_ / "vault-link", "notes/a.md");
  ASSERT_TRUE(through_link.has_value()) << through_link.error();
  // The answer keeps the name `vault-link`: the link rule covers what lies below the root, not the
  // root itself.
  EXPECT_EQ(through_link->native(), (scratch_ / "vault-link" / "notes" / "a.md").native());
}

TEST(NormalizeLexically, Forms) {
  // A `..` with nothing left to cancel is dropped. In `a/../../b` the first `..` removes `a`, the
  // second finds nothing, and `b` remains, where the standard `lexically_normal` would give
  // `../b`. The trailing separator also goes, and letter case is kept.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/a/./b//c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/../a", "/a"},   {"/..", "/"},
      {"a/../../b", "b"},       {"./a", "a"},          {"", ""},          {"/A/b", "/A/b"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(normalize_lexically(in).native(), want) << in;
}

TEST(RefuseAliasNames, SwitchAndNames) {
  // With the switch off, even a name ending in a dot passes.
  EXPECT_TRUE(refuse_alias_names("a.", false).has_value());
  EXPECT_FALSE(refuse_alias_names("x/a.", true).has_value());
  // `.` and `..` end in a dot but are not alias names. This function leaves traversal to other
  // checks.
  EXPECT_TRUE(refuse_alias_names("./x/../y", true).has_value());
  EXPECT_TRUE(refuse_alias_names("con/nul.md", true).has_value());
}

TEST(PathInChannel, Table) {
  // The paths here are compared as text; the test creates none of them.
  const fs::path root = "/home/u/vault";
  struct Case {
    fs::path path;
    std::string expected;
    bool fails;
  };
  // Containment goes by whole names, so `vault-old` is outside although its text begins with
  // `vault`. A backslash is legal in a Linux file name, but the relative form reads it as a
  // separator: `a\b.md` would come back as `a/b.md`, a different file, so it is refused. A name
  // that is not valid UTF-8 is refused with the same text.
  const std::vector<Case> rows = {
      {"/home/u/vault/notes/a.md", "notes/a.md", false},
      {"/home/u/vault", "", false},
      {"/home/u/vault/", "", false},
      {"/home/u/vault/./notes//a.md", "notes/a.md", false},
      {"/home/u/vault/notes/../a.md", "a.md", false},
      {"/home/u/vault-old/x.md", std::string(kOutsideChannel), true},
      {"/home/u", std::string(kOutsideChannel), true},
      {"/home/u/vault/../other/x.md", std::string(kOutsideChannel), true},
      {"/home/u/vault/a\\b.md", std::string(kUnaddressableName), true},
      {"/home/u/vault/bad\xff/x.md", std::string(kUnaddressableName), true},
  };
  for (const Case& row : rows) {
    auto result = path_in_channel(row.path, root);
    if (row.fails) {
      ASSERT_FALSE(result.has_value()) << row.path;
      EXPECT_EQ(result.error(), row.expected) << row.path;
    } else {
      ASSERT_TRUE(result.has_value()) << row.path << ": " << result.error();
      EXPECT_EQ(*result, row.expected) << row.path;
    }
  }
  // A trailing separator on the root changes nothing.
  EXPECT_EQ(path_in_channel("/home/u/vault/x.md", "/home/u/vault/").value(), "x.md");
}

TEST(IsVaultFolder, Table) {
  ScratchFolder scratch;
  struct Case {
    std::string name;
    // A plain function pointer is enough because the lambdas capture nothing. Each receives its
    // row's own folder, already created and empty.
    void (*make)(const fs::path&);
    bool expected;
  };
  // A folder qualifies by a regular note file directly inside it, with the extension in any letter
  // case, or by a `.context` that is a folder or a link to one. `.md` alone does not count: the
  // standard library reads it as a name without an extension.
  const std::vector<Case> rows = {
      {"upper-md", [](const fs::path& f) { write_text(f / "README.MD", ""); }, true},
      {"markdown", [](const fs::path& f) { write_text(f / "x.Markdown", ""); }, true},
      {"mdx", [](const fs::path& f) { write_text(f / "y.mdx", ""); }, true},
      {"context-only", [](const fs::path& f) { fs::create_directories(f / ".context"); }, true},
      {"context-link",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path() / "ctx-target");
         fs::create_directory_symlink(f.parent_path() / "ctx-target", f / ".context");
       },
       true},
      {"dot-md-only", [](const fs::path& f) { write_text(f / ".md", ""); }, false},
      {"bak", [](const fs::path& f) { write_text(f / "a.md.bak", ""); }, false},
      {"trailing-dot", [](const fs::path& f) { write_text(f / "a.", ""); }, false},
      {"nested-note", [](const fs::path& f) { write_text(f / "sub" / "a.md", ""); }, false},
      {"folder-named-md", [](const fs::path& f) { fs::create_directories(f / "x.md"); }, false},
      {"link-to-note",
       [](const fs::path& f) {
         // The target lies beside the row's folder, so that the folder holds nothing but the link.
         // Placed inside, the note would qualify by itself.
         write_text(f.parent_path() / "target.md", "");
         fs::create_symlink(f.parent_path() / "target.md", f / "l.md");
       },
       false},
      {"context-file", [](const fs::path& f) { write_text(f / ".context", ""); }, false},
  };
  for (const Case& row : rows) {
    fs::path folder = scratch / row.name;
    fs::create_directories(folder);
    row.make(folder);
    EXPECT_EQ(is_vault_folder(folder), row.expected) << row.name;
  }
  // A folder that does not exist gives a plain false, not an exception.
  EXPECT_FALSE(is_vault_folder(scratch / "missing"));
}

TEST(FolderSizeWalk, CountsFilesNotFoldersOrLinks) {
  ScratchFolder scratch;
  const fs::path folder = scratch / "f";
  write_text(folder / "a.txt", "abc");
  write_text(folder / "sub" / "deeper" / "b.md", "hello");
  fs::create_directories(folder / "empty");
  // These 1000 bytes are reachable only through `linked-folder`. Following it would raise the
  // result from 8 bytes to 1008.
  write_text(scratch / "elsewhere" / "big.bin", std::string(1000, 'x'));
  fs::create_directory_symlink(scratch / "elsewhere", folder / "linked-folder");
  fs::create_symlink(folder / "a.txt", folder / "linked-file");

  FolderSize size = folder_size_walk(folder);
  EXPECT_EQ(size.files, 2u);
  // `abc` is 3 bytes and `hello` is 5. Counting `linked-file` as well would add the 3 bytes of
  // `a.txt` a second time.
  EXPECT_EQ(size.bytes, 8u);

  // The folder itself is followed when it is a link.
  fs::create_directory_symlink(folder, scratch / "f-link");
  FolderSize via_link = folder_size_walk(scratch / "f-link");
  EXPECT_EQ(via_link.files, 2u);
  EXPECT_EQ(via_link.bytes, 8u);

  // An absent folder counts as empty, so a caller cannot tell the two apart from the result.
  FolderSize missing = folder_size_walk(scratch / "missing");
  EXPECT_EQ(missing.files, 0u);
  EXPECT_EQ(missing.bytes, 0u);
}

}  // namespace
}  // namespace tavlen::vaults
