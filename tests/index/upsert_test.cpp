/*
 * Writes note files into a temporary channel, passes them to `upsert_note_file` and reads the
 * stored rows back with SQL. Several tests save the same note twice and change rows by hand in
 * between, so that a value which survives or disappears shows whether the second save rewrote it.
 * The others cover the limits: files above the size cap, files that cannot be read, and statements
 * the database refuses. A read failure is reported both as the returned error and as a kind in the
 * timings object, while a database failure leaves that kind unset.
 */
#include "index/upsert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "base/sha256.h"
#include "index/batch.h"
#include "support/index_fixture.h"

namespace tavlen::index {
namespace {

using testing::LogCapture;
using testing::rows;
using testing::TempChannel;
using testing::value;

class Upsert : public testing::ChannelTest {
 protected:
  // Without an id, the note is stored under a newly made one. `check` turns on the shortcut for
  // unchanged files and is off by default, so a plain call writes the note in full. The error is
  // narrowed to its text here.
  std::expected<UpsertOutcome, std::string> upsert(const std::string& relative,
                                                   std::optional<std::string> id = std::nullopt,
                                                   bool check = false) {
    return upsert_note_file(c(), channel.root(), channel.path(relative), std::move(id), timings,
                            check);
  }

  // Shared by all calls of a test, so a failure kind recorded by one call can still be seen after
  // the next unless the test resets it.
  IndexTimings timings;
};

TEST_F(Upsert, WritesNoteFullTextTagsAndLinks) {
  std::string text = "---\ntitle: Trip\ntags: [travel]\n---\n# Heading\nSee [[Plan|the plan]] "
                     "![[photo.PNG]] [[photo.png]] ![[Other note]] #work\n";
  channel.write("Travel.notes.md", text);
  auto written = upsert("Travel.notes.md", "n1");
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(written->unchanged);
  EXPECT_EQ(written->id, "n1");
  // The frontmatter title wins over the heading. The hash covers the whole file, frontmatter
  // included, and the stored JSON has its keys in sorted order, not in the note's.
  EXPECT_EQ(value(c(), "SELECT path, title, sha256, frontmatter FROM notes"),
            "Travel.notes.md|Trip|" + base::note_sha256_hex(text) +
                R"(|{"tags":["travel"],"title":"Trip"})");
  EXPECT_EQ(value(c(), "SELECT title FROM notes_fts WHERE notes_fts MATCH 'plan'"), "Trip");
  EXPECT_EQ(rows(c(), "SELECT t.name FROM note_tags nt JOIN tags t ON t.id = nt.tag_id ORDER BY 1"),
            (std::vector<std::string>{"travel", "work"}));
  // The embed of an attachment is not stored; the plain link to it and the note embed are.
  EXPECT_EQ(rows(c(), "SELECT dst_path_raw, link_text, dst_note_id FROM links ORDER BY position"),
            (std::vector<std::string>{"Plan|Plan|the plan|NULL", "photo.png|photo.png|NULL",
                                      "Other note|Other note|NULL"}));
}

TEST_F(Upsert, LinksKeepEveryByteAndTheNoteOrder) {
  // Quotes, back-slashes, control characters and a NUL byte reach the rows unchanged; the link
  // with the NUL goes in on its own between the others, and the ids still follow the note.
  constexpr char kText[] =
      "[[a\"b\\c]] [[tab\there]] [[caf\xC3\xA9 \xF0\x9F\x98\x80]] [[nul\0byte|shown]] [[\x01last]]";
  // The length is given explicitly because a string built from the pointer alone would end at the
  // NUL. The 1 takes off the literal's own terminator.
  channel.write("odd.md", std::string(kText, sizeof kText - 1));
  ASSERT_TRUE(upsert("odd.md", "n1"));
  // Hex keeps the NUL and the bar visible in the comparison. Positions count bytes: the third link
  // starts at 23 and holds 3 + 2 + 1 + 4 = 10 bytes between its four brackets, so with one space
  // after it the next starts at 38.
  EXPECT_EQ(rows(c(), "SELECT hex(dst_path_raw), hex(link_text), position FROM links ORDER BY id"),
            (std::vector<std::string>{"6122625C63|6122625C63|0", "7461620968657265|7461620968657265|10",
                                      "636166C3A920F09F9880|636166C3A920F09F9880|23",
                                      "6E756C0062797465|6E756C00627974657C73686F776E|38",
                                      "016C617374|016C617374|57"}));
}

// A save whose links are the stored ones, in the same order at the same places, keeps their rows
// and answers (an attachment embed, never stored, is no difference); any other change of its links
// writes them anew, unresolved.
TEST_F(Upsert, LinksAsStoredKeepTheirRows) {
  const std::string links = "[[Plan|the plan]] ![[photo.png]] [[Other]]";
  const auto save = [&](const std::string& text) {
    channel.write("a.md", text);
    ASSERT_TRUE(upsert("a.md", "n1"));
  };
  const auto stored = [&] {
    return rows(c(), "SELECT id, dst_path_raw, position, dst_note_id FROM links ORDER BY id");
  };
  struct Case {
    std::string text;
    bool kept;
  };
  // Text after the links moves nothing, so the first case keeps the rows. The "x" in front shifts
  // each link by one byte, which is enough to count as a change; the others alter a link's text,
  // drop a link or add one.
  for (const Case& change : {Case{links + "\nother words after the links", true},
                             Case{"x" + links, false}, Case{"[[Plan|a plan]] [[Other]]", false},
                             Case{"[[Plan|the plan]]", false}, Case{links + " [[More]]", false}}) {
    save(links + "\nfirst");
    // The answer set by hand is the marker: rows written anew have NULL here, so it survives only
    // if the save left the rows alone.
    ASSERT_TRUE(c().exec("UPDATE links SET dst_note_id = 'p' WHERE dst_path_raw = 'Plan'"));
    const std::vector<std::string> before = stored();
    save(change.text);
    if (change.kept) {
      EXPECT_EQ(stored(), before) << change.text;
    } else {
      EXPECT_NE(stored(), before) << change.text;
      EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE dst_note_id IS NOT NULL"), "0")
          << change.text;
    }
  }
}

TEST_F(Upsert, FallbackTitleIsTheStem) {
  channel.write("Travel.notes.md", "no heading");
  channel.write(".hidden.md", "x");
  ASSERT_TRUE(upsert("Travel.notes.md"));
  ASSERT_TRUE(upsert(".hidden.md"));
  // A name another system could not hold is still this computer's note.
  channel.write("sub/At 10:30.md", "x");
  ASSERT_TRUE(upsert("sub/At 10:30.md"));
  // Only the last extension is removed, which leaves "Travel.notes", and ".hidden.md" keeps its
  // leading dot.
  EXPECT_EQ(rows(c(), "SELECT title FROM notes ORDER BY title"),
            (std::vector<std::string>{".hidden", "At 10:30", "Travel.notes"}));
  std::string id = value(c(), "SELECT id FROM notes WHERE path = 'Travel.notes.md'");
  // The made id is a random UUID: 36 characters, with the version digit 4 at index 14, after 8 + 1
  // + 4 + 1 characters.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
}

TEST_F(Upsert, UnchangedShortcutRefreshesOnlyTheTime) {
  channel.write("a.md", "[[x]] #t");
  ASSERT_TRUE(upsert("a.md", "n1"));
  // Both changes are markers. The shortcut must replace the time but leave the links missing,
  // because it does not write them.
  ASSERT_TRUE(c().exec("DELETE FROM links; UPDATE notes SET mtime = 5"));
  auto again = upsert("a.md", "n1", true);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->unchanged);
  EXPECT_NE(value(c(), "SELECT mtime FROM notes"), "5");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links"), "0");  // not rewritten

  // Same bytes under another path (a moved file): written in full.
  ASSERT_TRUE(c().exec("UPDATE notes SET path = 'old.md'"));
  auto moved = upsert("a.md", "n1", true);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->unchanged);
  EXPECT_EQ(value(c(), "SELECT path FROM notes"), "a.md");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links"), "1");

  // The shortcut needs an id; without check_unchanged it is never taken.
  EXPECT_FALSE(upsert("a.md", "n1", false)->unchanged);
}

TEST_F(Upsert, TitleOnlyAboveTenMebibytes) {
  // The cap itself still counts as small: this note has exactly that size and is indexed in full,
  // and one byte more makes it title-only. The replacement below is 12 bytes for 12, so the size
  // does not change.
  std::string exact(kTitleOnlyAbove, 'a');
  exact.replace(0, 12, "#tag [[x]] \n");
  channel.write("exact.md", exact);
  channel.write("big.md", exact + "b");
  LogCapture log;
  ASSERT_TRUE(upsert("exact.md", "e"));
  ASSERT_TRUE(upsert("big.md", "b"));
  EXPECT_EQ(value(c(), "SELECT sha256 IS NOT NULL FROM notes WHERE id = 'e'"), "1");
  EXPECT_EQ(value(c(), "SELECT title, sha256, frontmatter FROM notes WHERE id = 'b'"),
            "big|NULL|NULL");
  // The full-text row must exist with an empty body, so the note can still be found by its title.
  EXPECT_EQ(value(c(), "SELECT body FROM notes_fts WHERE rowid = (SELECT rowid FROM notes WHERE id = 'b')"),
            "");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM links WHERE src_note_id = 'b'"), "0");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM note_tags WHERE note_id = 'b'"), "0");
  // The literal is split before "big.md" because a hex escape takes all the hex digits that
  // follow, and "b" is one.
  EXPECT_TRUE(log.contains(LogLevel::Info,
                           "[index] \xE2\x81\xA8" "big.md\xE2\x81\xA9 is 10.0 MB (> 10 MB cap): "
                           "indexing title only, skipping body + links"));
  // A title-only row never takes the unchanged shortcut.
  EXPECT_FALSE(upsert("big.md", "b", true)->unchanged);
}

TEST_F(Upsert, DroppedTagLosesItsLinkRowButKeepsTheName) {
  channel.write("a.md", "#one #two");
  ASSERT_TRUE(upsert("a.md", "n1"));
  channel.write("a.md", "#two");
  ASSERT_TRUE(upsert("a.md", "n1"));
  // The second save removes the pairing with "one" but not the tag itself, so code that lists tags
  // in use must go through `note_tags`.
  EXPECT_EQ(value(c(), "SELECT count(*) FROM note_tags"), "1");
  EXPECT_EQ(rows(c(), "SELECT name FROM tags ORDER BY name"),
            (std::vector<std::string>{"one", "two"}));
}

TEST_F(Upsert, ReadFailuresRecordTheirKind) {
  struct Case {
    std::string name;
    std::string message;
    IoKind kind;
  };
  channel.write("bad.md", "ok \xFF\xFE");
  channel.write("old.md", "x");
  // One day before 1970. The file exists and can be read, but a time before the epoch is refused
  // with the same message as a missing file.
  struct timeval times[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(utimes(channel.path("old.md").c_str(), times), 0);
  std::filesystem::create_directories(channel.path("folder.md"));
  // Links inside the channel to notes outside it, as a folder swapped for a link leaves them.
  TempChannel outside;
  outside.write("away/n.md", "outside");
  std::filesystem::create_directory_symlink(outside.path("away"), channel.path("away"));
  std::filesystem::create_symlink(outside.path("away/n.md"), channel.path("linked.md"));
  const std::string link_refused = "a linked folder or file inside the channel is not followed";
  const Case cases[] = {
      {"away/n.md", link_refused, IoKind::Other},
      {"linked.md", link_refused, IoKind::Other},
      {"bad.md", "stream did not contain valid UTF-8", IoKind::InvalidData},
      {"old.md", "cannot read the file's modification time", IoKind::Other},
      {"gone.md", "cannot read the file's modification time", IoKind::Other},
      {"folder.md", "Is a directory (os error 21)", IoKind::IsADirectory},
  };
  for (const Case& k : cases) {
    // Cleared for each case, so a kind left by the case before cannot make this one pass.
    timings.read_failure_kind.reset();
    auto result = upsert(k.name, "n");
    ASSERT_FALSE(result) << k.name;
    EXPECT_EQ(result.error(), k.message) << k.name;
    EXPECT_EQ(timings.read_failure_kind, k.kind) << k.name;
  }
  // Each failure must come before anything is written, so no half-stored note remains.
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes"), "0");
}

TEST_F(Upsert, SqlFailuresPassSqliteTextAndLeaveTheKindAlone) {
  channel.write("a.md", "x");
  ASSERT_TRUE(upsert("a.md", "first"));
  // No id for a path that already has a row: the UNIQUE constraint on path.
  auto clash = upsert("a.md");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "UNIQUE constraint failed: notes.path");
  // An unset kind lets a caller tell a database failure from a file that could not be read.
  EXPECT_FALSE(timings.read_failure_kind);
  auto outside = upsert_note_file(c(), channel.root(), "/elsewhere/x.md", "n", timings, false);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text, "path is outside the channel");
}

TEST(AttachmentExtensions, Table) {
  struct Case {
    const char* target;
    bool attachment;
  };
  // The extension is compared without regard to case, and spaces around the target are ignored.
  // Only the last extension of the last path part counts: "dir.png/note" has none, and
  // "doc.pdf.bak" ends in one that is not in the list. ".png" is a name without an extension.
  const Case cases[] = {{"photo.PNG", true}, {" dir/clip.mp4 ", true}, {"a.canvas", true},
                        {"note", false},     {".png", false},          {"dir.png/note", false},
                        {"x.md", false},     {"doc.pdf.bak", false}};
  for (const Case& c : cases) EXPECT_EQ(is_attachment_extension(c.target), c.attachment) << c.target;
}

}  // namespace
}  // namespace tavlen::index
