/*
 * Runs the whole index rebuild on real temporary folders and checks what it leaves in the
 * database, the log and the returned error. A typical test writes files, rebuilds once, changes
 * the files behind the index's back, rebuilds again and compares rows and the summary line. The
 * Rebuild fixture calls rebuild directly on an open index, RebuildLinks opens an index of its own
 * for each case, and RebuildIndexCommand goes through the command handler with a registered
 * channel and recorded reports. Tests that move the channel or lock its database undo that before
 * their assertions, because a failed ASSERT leaves the test at once.
 */
#include "index/rebuild.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "core/dispatcher.h"
#include "index/batch.h"
#include "index/index_commands.h"
#include "index/index_connection.h"
#include "index/reresolve.h"
#include "json/reader.h"
#include "support/handler_call.h"
#include "support/index_fixture.h"
#include "support/recording_sink.h"
#include "support/registered_channel.h"
#include "vaults/vault_state.h"

namespace tavlen::index {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::rows;
using testing::value;
using Lines = std::vector<std::string>;

// Warnings of the rebuild put these marks around a path, so an expected line must carry the same
// bytes to match.
constexpr const char* kIsolateOpen = "\xE2\x81\xA8";
constexpr const char* kIsolateClose = "\xE2\x81\xA9";

std::string isolated(const std::string& text) { return kIsolateOpen + text + kIsolateClose; }

// Sets a file's modification time to `seconds` since 1970.
void set_mtime(const fs::path& file, std::int64_t seconds) {
  // utimes takes the access time first and the modification time second; both get the same whole
  // second, with no fraction.
  struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  // A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// Builds on the fixture's open index and temporary channel. The helpers turn rows into short
// strings, so a test can state the whole expected content of a table in one comparison.
class Rebuild : public testing::ChannelTest {
 protected:
  // Runs a rebuild and answers its Info line without the trailing ", N ms".
  std::string rebuild_line() {
    // The capture has to exist before the rebuild starts, or the line would not be caught.
    LogCapture log;
    auto done = rebuild(*db, channel.root());
    EXPECT_TRUE(done) << done.error().text;
    for (const auto& [level, line] : log.lines) {
      if (level == LogLevel::Info && line.starts_with("[index] rebuild: ")) {
        // Cutting at the last ", " drops the duration, which differs from run to run, and keeps
        // the counts: "3 notes, 2 folder writes, 0 stale, 12 ms" ends at "0 stale".
        return line.substr(0, line.rfind(", "));
      }
    }
    // Equals no expected line, so a rebuild that logged no summary fails the caller's comparison.
    return "<no line>";
  }
  // "source -> target path" for every link, unresolved ones as "-> NULL".
  Lines resolved() {
    // The inner join leaves out links whose source note has no row. A target id without a note
    // also shows as NULL here; the query in RebuildLinks tells the two apart.
    return rows(c(),
                "SELECT s.path || ' ' || l.dst_path_raw || ' -> ' || coalesce(d.path, 'NULL') "
                "FROM links l JOIN notes s ON s.id = l.src_note_id "
                "LEFT JOIN notes d ON d.id = l.dst_note_id ORDER BY s.path, l.position");
  }
  Lines note_paths() { return rows(c(), "SELECT path FROM notes ORDER BY path"); }
  Lines folder_rows() {
    // The id of a folder is its path, so a nested folder reads "locked/inner locked inner", and
    // "-" stands for no parent.
    return rows(c(), "SELECT id || ' ' || coalesce(parent_id, '-') || ' ' || name FROM folders "
                     "ORDER BY id");
  }
  // Counts the UPDATEs of `links` from now on.
  void count_link_writes() {
    // The trigger fires once for each updated row, even when the new values equal the old ones, so
    // a count of 0 proves that no link was rewritten. Being TEMP, it belongs to this connection,
    // and a second call on the same connection would fail because the table exists.
    ASSERT_TRUE(c().exec("CREATE TEMP TABLE link_writes (n INTEGER);"
                         "CREATE TEMP TRIGGER count_link_writes AFTER UPDATE ON links "
                         "BEGIN INSERT INTO link_writes VALUES (1); END"));
  }
  std::string link_writes() { return value(c(), "SELECT count(*) FROM link_writes"); }
};

// The picture is not counted, and the unresolved link is stored with a NULL target. The second run
// over unchanged files must write no note, folder or link.
TEST_F(Rebuild, FreshChannelThenNothingToDo) {
  channel.write("one/a.md", "# Alpha\n[[b]] [[missing]]");
  channel.write("two/b.md", "b");
  channel.write("c.md", "c #tag");
  channel.write("one/picture.png", "not a note");
  EXPECT_FALSE(db->rebuilt);
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 3 notes, 2 folder writes, 0 stale");
  EXPECT_TRUE(db->rebuilt);
  EXPECT_EQ(value(c(), "PRAGMA user_version"), "4");
  EXPECT_EQ(note_paths(), (Lines{"c.md", "one/a.md", "two/b.md"}));
  EXPECT_EQ(folder_rows(), (Lines{"one - one", "two - two"}));
  EXPECT_EQ(resolved(), (Lines{"one/a.md b -> two/b.md", "one/a.md missing -> NULL"}));
  EXPECT_EQ(value(c(), "SELECT title FROM notes_fts WHERE notes_fts MATCH 'tag'"), "c");

  count_link_writes();
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 0 notes, 0 folder writes, 0 stale");
  EXPECT_EQ(link_writes(), "0");
}

// The time moves but the bytes do not, so the note is not counted as written and its links are not
// revisited; just the stored mtime follows the file.
TEST_F(Rebuild, TouchedNoteGetsItsTimeAndNothingElse) {
  fs::path a = channel.write("a.md", "[[b]]");
  channel.write("b.md", "b");
  rebuild_line();
  set_mtime(a, 1'000'000'000);
  count_link_writes();
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 0 notes, 0 folder writes, 0 stale");
  EXPECT_EQ(value(c(), "SELECT mtime FROM notes WHERE path = 'a.md'"), "1000000000");
  EXPECT_EQ(link_writes(), "0");
}

// The stale count adds note rows and folder rows together, and "(folders)" is appended when folder
// rows are among them.
TEST_F(Rebuild, StaleNotesAndFolders) {
  channel.write("gone/n.md", "n");
  channel.write("keep.md", "[[n]]");
  fs::create_directories(channel.path("empty"));
  rebuild_line();
  ASSERT_EQ(resolved(), Lines{"keep.md n -> gone/n.md"});

  // An empty folder alone: one stale folder row, no re-resolution.
  fs::remove(channel.path("empty"));
  count_link_writes();
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 0 notes, 0 folder writes, 1 stale (folders)");
  EXPECT_EQ(link_writes(), "0");

  // A folder with its note: both rows go, and the link that reached the note is re-resolved.
  fs::remove_all(channel.path("gone"));
  // The 2 are the row of gone/n.md and the row of its folder.
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 0 notes, 0 folder writes, 2 stale (folders)");
  EXPECT_EQ(note_paths(), Lines{"keep.md"});
  EXPECT_EQ(folder_rows(), Lines{});
  EXPECT_EQ(resolved(), Lines{"keep.md n -> NULL"});
}

// Rows stored in another order than the walk meets the files, as saves leave them: each file
// still finds its own row, no unchanged note is written, and only the gone one is dropped.
TEST_F(Rebuild, RowsStoredOutOfWalkOrderAreFoundByPath) {
  std::vector<fs::path> files;
  for (const char* name : {"a.md", "b.md", "c.md", "d.md", "sub/e.md", "sub/f.md"}) {
    files.push_back(channel.write(name, std::string("# ") + name));
  }
  std::vector<fs::path> reversed(files.rbegin(), files.rend());
  // Indexing the files in reverse gives sub/f.md the lowest rowid and a.md the highest, the
  // opposite of path order.
  ASSERT_TRUE(index_notes(c(), channel.root(), reversed));
  // c.md is left out because it is deleted below. The ids are taken before either rebuild, so the
  // last comparison proves that both runs kept them.
  const Lines ids = rows(c(), "SELECT path || ' ' || id FROM notes WHERE path <> 'c.md' ORDER BY path");
  rebuild_line();  // an index written by batches alone is read again whole, its rows kept
  ASSERT_EQ(rows(c(), "SELECT path FROM notes ORDER BY rowid"),
            (Lines{"sub/f.md", "sub/e.md", "d.md", "c.md", "b.md", "a.md"}));

  set_mtime(files[1], 1'000'000'000);
  fs::remove(files[2]);
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 0 notes, 0 folder writes, 1 stale");
  EXPECT_EQ(rows(c(), "SELECT path || ' ' || id FROM notes ORDER BY path"), ids);
  EXPECT_EQ(value(c(), "SELECT mtime FROM notes WHERE path = 'b.md'"), "1000000000");
}

TEST_F(Rebuild, OutsideChangesWhileClosedAreFollowed) {
  channel.write("edited.md", "# Old title\n[[renamed-from]]");
  channel.write("removed.md", "bye");
  channel.write("dir/renamed-from.md", "r");
  rebuild_line();
  std::string renamed_id = value(c(), "SELECT id FROM notes WHERE path = 'dir/renamed-from.md'");
  ASSERT_EQ(resolved(), Lines{"edited.md renamed-from -> dir/renamed-from.md"});

  fs::path edited = channel.write("edited.md", "# New title\n[[renamed-to]] [[added]]");
  // A fixed far-off time makes sure that the file's time differs from the stored one, even when
  // both writes fall within the same second.
  set_mtime(edited, 2'000'000'000);
  fs::remove(channel.path("removed.md"));
  fs::create_directories(channel.path("moved"));
  fs::rename(channel.path("dir/renamed-from.md"), channel.path("moved/renamed-to.md"));
  channel.write("added.md", "[[New title]]");

  // The 3 notes are the edited, the added and the moved one, and the folder write is `moved`. The
  // 2 stale rows are removed.md and the old path of the moved note; `dir` is still on disk, so its
  // row stays and "(folders)" is absent.
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 3 notes, 1 folder writes, 2 stale");
  EXPECT_EQ(note_paths(), (Lines{"added.md", "edited.md", "moved/renamed-to.md"}));
  EXPECT_EQ(folder_rows(), (Lines{"dir - dir", "moved - moved"}));
  EXPECT_EQ(value(c(), "SELECT title FROM notes WHERE path = 'edited.md'"), "New title");
  EXPECT_EQ(resolved(), (Lines{"added.md New title -> edited.md", "edited.md renamed-to -> moved/renamed-to.md",
                               "edited.md added -> added.md"}));
  // A file moved outside the program is a new note; the old row went as stale.
  EXPECT_NE(value(c(), "SELECT id FROM notes WHERE path = 'moved/renamed-to.md'"), renamed_id);
  // The full-text rows must follow the notes: three remain, and the words of the removed note are
  // no longer found.
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts"), "3");
  EXPECT_EQ(value(c(), "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'bye'"), "0");
}

// Notes written or removed while the channel was closed: the rebuild revisits only the links they
// can move, yet ends where revisiting every link would. Each case runs on a reopened index (no key
// tables on the connection) and on the open one with its key tables made by a save.
TEST(RebuildLinks, LinksTheChangedNotesMoveAreRevisited) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;  // path, text
    std::vector<std::pair<std::string, std::string>> edits;   // path, new text (kGone: removed)
    Lines resolved;
  };
  // Marks a removal in `edits`; no case uses it as the text of a note.
  const std::string kGone = "\x01";
  // A name that two notes share resolves to neither: with x/Note.md and y/Note.md present,
  // [[Note]] has a NULL target, and it gets one again when either goes. Adding or removing a note
  // can therefore move links in notes that were not touched themselves.
  const std::vector<Case> cases = {
      {"a target appears", {{"a.md", "[[new]] [[b]]"}, {"b.md", "b"}}, {{"new.md", "n"}},
       {"a.md new -> new.md", "a.md b -> b.md"}},
      {"a target goes", {{"a.md", "[[b]] [[c]]"}, {"b.md", "b"}, {"c.md", "c"}}, {{"b.md", kGone}},
       {"a.md b -> NULL", "a.md c -> c.md"}},
      {"a second note of the name makes the link ambiguous",
       {{"a.md", "[[Note]]"}, {"x/Note.md", "x"}}, {{"y/Note.md", "y"}}, {"a.md Note -> NULL"}},
      {"the other note of the name goes", {{"a.md", "[[Note]]"}, {"x/Note.md", "x"}, {"y/Note.md", "y"}},
       {{"y/Note.md", kGone}}, {"a.md Note -> x/Note.md"}},
      {"a title lost and another gained", {{"a.md", "[[Old]] [[New]]"}, {"t.md", "# Old\nt"}},
       {{"t.md", "# New\nt"}}, {"a.md Old -> NULL", "a.md New -> t.md"}},
      {"the linking note edited", {{"a.md", "[[b]]"}, {"b.md", "b"}, {"c.md", "c"}, {"d.md", "[[b]]"}},
       {{"a.md", "[[c]]"}}, {"a.md c -> c.md", "d.md b -> b.md"}},
  };
  for (bool reopened : {true, false}) {
    for (const Case& one : cases) {
      SCOPED_TRACE(std::string(one.name) + (reopened ? ", reopened" : ", open"));
      testing::TempChannel channel;
      for (const auto& [path, text] : one.before) channel.write(path, text);
      auto opened = open_index(channel.root());
      ASSERT_TRUE(opened) << opened.error();
      auto db = std::make_unique<IndexDb>(std::move(*opened));
      ASSERT_TRUE(rebuild(*db, channel.root()));
      if (!reopened) {
        // An empty list changes no link; the call is here to have the key tables made on this
        // connection before the files change.
        ASSERT_TRUE(reresolve_links(db->connection, std::vector<std::string>{}));
      }
      for (const auto& [path, text] : one.edits) {
        if (text == kGone) {
          fs::remove(channel.path(path));
        } else {
          set_mtime(channel.write(path, text), 2'000'000'000);
        }
      }
      if (reopened) {
        // The old connection is closed before the index is opened again, so the next rebuild
        // starts with none of its temporary state.
        db.reset();
        opened = open_index(channel.root());
        ASSERT_TRUE(opened) << opened.error();
        db = std::make_unique<IndexDb>(std::move(*opened));
      }
      ASSERT_TRUE(rebuild(*db, channel.root()));
      // Falling back to dst_note_id before 'NULL' makes a link that still holds the id of a
      // deleted note print that id and fail, where a plain join would pass it off as unresolved.
      EXPECT_EQ(rows(db->connection,
                     "SELECT s.path || ' ' || l.dst_path_raw || ' -> ' || "
                     "coalesce(d.path, l.dst_note_id, 'NULL') "  // an id left pointing nowhere shows
                     "FROM links l JOIN notes s ON s.id = l.src_note_id "
                     "LEFT JOIN notes d ON d.id = l.dst_note_id ORDER BY s.path, l.position"),
                one.resolved);
    }
  }
}

// The extension is matched without regard to case, while names starting with a dot are passed
// over.
TEST_F(Rebuild, IgnoredNamesLinksAndCase) {
  channel.write("UPPER.MD", "u");
  channel.write(".dot.md", "hidden");
  channel.write("plain.md", "p");
  channel.write("real/inside.md", "i");
  rebuild_line();
  ASSERT_EQ(note_paths(), (Lines{"UPPER.MD", "plain.md", "real/inside.md"}));

  // Moved under a dot folder or node_modules: the rows go. A linked folder is not walked.
  fs::create_directories(channel.path(".hidden"));
  fs::create_directories(channel.path("node_modules"));
  fs::rename(channel.path("plain.md"), channel.path(".hidden/plain.md"));
  channel.write("node_modules/pkg.md", "pkg");
  // The target of the symlink lies beside the channel root, not in it, so the test removes it
  // itself at the end.
  fs::path outside = channel.root().string() + "-outside";
  fs::rename(channel.path("real"), outside);
  fs::create_directory_symlink(outside, channel.path("real"));
  // The 3 are plain.md, real/inside.md and the folder `real`. The new folders .hidden and
  // node_modules get no rows, hence 0 folder writes.
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 0 notes, 0 folder writes, 3 stale (folders)");
  EXPECT_EQ(note_paths(), Lines{"UPPER.MD"});
  EXPECT_EQ(folder_rows(), Lines{});
  fs::remove_all(outside);
}

// A backslash or bytes that are not UTF-8 in a file or folder name keep the entry out of the
// index. The rebuild still succeeds, and the badly named folder adds no folder write.
TEST_F(Rebuild, NamesThePageCannotAddressAreLeftOut) {
  channel.write("ok.md", "ok");
  channel.write("back\\slash.md", "b");
  channel.write("bad\xFFname.md", "x");
  // The literal is split because "d" is a hex digit: written in one piece, the escape would take
  // it in as \xFFd.
  channel.write("bad\xFF" "dir/n.md", "n");
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 1 notes, 0 folder writes, 0 stale");
  EXPECT_EQ(note_paths(), Lines{"ok.md"});
}

TEST_F(Rebuild, OlderIndexIsReadAgainWhole) {
  channel.write("a.md", "a");
  channel.write("f/b.md", "b");
  rebuild_line();
  // A lower version number makes the rebuild write both notes again although neither file changed.
  // The folder rows already match, so they count 0, and the version ends at 4.
  ASSERT_TRUE(c().exec("PRAGMA user_version = 3"));
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 2 notes, 0 folder writes, 0 stale");
  EXPECT_EQ(value(c(), "PRAGMA user_version"), "4");
}

TEST_F(Rebuild, UnreadableNoteKeepsItsRow) {
  fs::path a = channel.write("a.md", "first");
  rebuild_line();
  std::string before = value(c(), "SELECT id, sha256 FROM notes");
  // Not UTF-8 any more, with a new time: the old row stays and the rebuild succeeds.
  channel.write("a.md", "\xFF\xFE");
  set_mtime(a, 1'500'000'000);
  // A note that never had a row gets the same warning as a.md, but no row is made for it.
  channel.write("new.md", "\xFF");
  LogCapture log;
  ASSERT_TRUE(rebuild(*db, channel.root()));
  EXPECT_TRUE(log.contains(LogLevel::Warn, "[index] rebuild: cannot read " + isolated("a.md") +
                                               ", keeping its row: InvalidData"));
  EXPECT_TRUE(log.contains(LogLevel::Warn, "[index] rebuild: cannot read " + isolated("new.md") +
                                               ", keeping its row: InvalidData"));
  EXPECT_EQ(value(c(), "SELECT id, sha256 FROM notes"), before);
  EXPECT_EQ(note_paths(), Lines{"a.md"});
}

TEST_F(Rebuild, ChannelFolderGoneFailsAndChangesNothing) {
  channel.write("a.md", "a");
  rebuild_line();
  // The first rebuild set the flag; clearing it shows that a failed run does not set it.
  db->rebuilt = false;
  fs::path moved = channel.root().string() + "-moved";
  fs::rename(channel.root(), moved);
  auto done = rebuild(*db, channel.root());
  // The folder goes back before the assertions, so a failing one cannot leave it under the other
  // name.
  fs::rename(moved, channel.root());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text,
            "index rebuild could not read the channel: IO error for operation on " +
                channel.root().string() + ": No such file or directory (os error 2)");
  // busy() separates a locked database from other failures, and a missing folder is not a lock.
  EXPECT_FALSE(done.error().busy());
  EXPECT_FALSE(db->rebuilt);
  EXPECT_EQ(note_paths(), Lines{"a.md"});
}

TEST_F(Rebuild, BusyDatabaseFailsWithSqliteTextAndRollsBack) {
  channel.write("a.md", "a");
  rebuild_line();
  channel.write("b.md", "b");
  auto other = base::Connection::open((channel.root() / ".context/index.sqlite").string());
  ASSERT_TRUE(other);
  // Takes the write lock at once on a second connection, so the rebuild can't get it.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  // Waits for the lock for 50 ms at most, which keeps the test short.
  ASSERT_TRUE(c().exec("PRAGMA busy_timeout = 50"));
  auto done = rebuild(*db, channel.root());
  ASSERT_TRUE(other->exec("ROLLBACK"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text, "database is locked");
  EXPECT_TRUE(done.error().busy());
  EXPECT_EQ(note_paths(), Lines{"a.md"});
  // A transaction left open would break later work on this connection; the rebuild after it shows
  // that the same change goes through once the lock is gone.
  EXPECT_FALSE(c().in_transaction());
  EXPECT_EQ(rebuild_line(), "[index] rebuild: 1 notes, 0 folder writes, 0 stale");
}

// Runs `body` on a thread whose file-system identity is `nobody`, so that folder and file rights
// hold even when the tests run as root. Answers false when the system does not allow it.
bool as_nobody(const std::function<void()>& body) {
  // On Linux the file-system identity belongs to the calling thread, so a thread of its own
  // changes rights without touching the rest of the test program.
  bool switched = false;
  std::thread worker([&] {
    ::setfsuid(65534);
    // setfsuid reports the previous identity whether or not it succeeded, so a second call with
    // the same id is needed to learn if the first one took effect.
    switched = ::setfsuid(65534) == 65534;
    if (switched) body();
    ::setfsuid(0);
  });
  // `switched` and whatever the body captured by reference may be read only after the join.
  worker.join();
  return switched;
}

// Opens the channel to everyone, so that a thread acting as `nobody` can walk it and write the index.
void open_rights(const fs::path& root) {
  fs::permissions(root, fs::perms::all);
  // The walk also reaches .context, so the index files become writable for the other identity too.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                       : fs::perms::owner_read | fs::perms::owner_write |
                                                             fs::perms::group_read | fs::perms::group_write |
                                                             fs::perms::others_read | fs::perms::others_write);
  }
}

TEST_F(Rebuild, UnreadableFolderAndNoteKeepTheirRows) {
  channel.write("locked/inner/n.md", "n");
  channel.write("locked/m.md", "m");
  fs::path held = channel.write("held.md", "held");
  channel.write("free.md", "[[n]]");
  rebuild_line();
  std::string held_row = value(c(), "SELECT id, sha256, mtime FROM notes WHERE path = 'held.md'");
  // This has to come before the two lines that take rights away, since it would hand them back.
  open_rights(channel.root());
  fs::permissions(channel.path("locked"), fs::perms::none);
  fs::permissions(held, fs::perms::none);
  // The new time differs from the one in `held_row`, so the last check on the row also proves that
  // the time of an unreadable file is not stored.
  set_mtime(held, 1'600'000'000);

  LogCapture log;
  std::expected<void, std::string> done;
  bool ran = as_nobody([&] { done = rebuild(*db, channel.root()); });
  // Given back before the skip and the assertions, so that the folder can be walked and removed
  // however the test ends.
  fs::permissions(channel.path("locked"), fs::perms::owner_all);
  // Without the switch the body never ran and `done` still holds its default, a success, so the
  // test must stop here.
  if (!ran) GTEST_SKIP() << "the file-system identity cannot be changed here";
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(log.contains(LogLevel::Warn, "[index] rebuild: cannot read " + isolated("locked") +
                                               ", keeping its rows: Some(PermissionDenied)"));
  EXPECT_TRUE(log.contains(LogLevel::Warn, "[index] rebuild: cannot read " + isolated("held.md") +
                                               ", keeping its row: PermissionDenied"));
  EXPECT_EQ(note_paths(), (Lines{"free.md", "held.md", "locked/inner/n.md", "locked/m.md"}));
  EXPECT_EQ(folder_rows(), (Lines{"locked - locked", "locked/inner locked inner"}));
  EXPECT_EQ(value(c(), "SELECT id, sha256, mtime FROM notes WHERE path = 'held.md'"), held_row);
  // Since the rows under `locked` stay, a link to a note in there keeps its target as well.
  EXPECT_EQ(resolved(), Lines{"free.md n -> locked/inner/n.md"});
}

// ---- rebuild_index ----

class RebuildIndexCommand : public ::testing::Test {
 protected:
  void SetUp() override { sink = tavlen::testing::install_recording_sink(app); }
  // The entry is taken out under the registry lock and dropped after the inner block has released
  // it, so closing the channel doesn't run with the registry held. A test that opened no channel
  // has nothing to drop.
  void TearDown() override {
    std::optional<vaults::VaultEntry> entry;
    {
      auto registry = vaults::vault_state(app).vault_registry.lock();
      entry = vaults::take_foreground_vault(*registry);
    }
    if (entry) vaults::drop_vault_entry(std::move(*entry));
  }
  // Registers the channel in the foreground with its real index.
  tavlen::testing::RegisteredChannel open_channel() {
    auto index = index::open_index_connection(channel.root());
    EXPECT_TRUE(index) << (index ? "" : index.error());
    auto services = std::make_shared<vaults::ChannelIndex>();
    // The connection moves into the shared ChannelIndex, which the registry then holds, so a test
    // reaches the index through the registry and not through a variable of its own.
    services->connection = std::move(*index);
    return tavlen::testing::register_channel(vaults::vault_state(app).vault_registry, channel.root(),
                                             {.services = services});
  }
  std::string call(const std::string& body) {
    core::Answer a = tavlen::testing::call_handler(app, &rebuild_index_command, "rebuild_index", body);
    return (a.kind == core::Answer::Kind::error ? "error: " : "json: ") + a.data;
  }

  // Members are destroyed in reverse order, so the application goes before the temporary folder it
  // works in.
  testing::TempChannel channel;
  core::Managed app;
  std::shared_ptr<tavlen::testing::RecordingSink> sink;
};

TEST_F(RebuildIndexCommand, RebuildsTheForegroundChannelAndReportsFirst) {
  EXPECT_EQ(call("{}"), "error: no channel is open");
  channel.write("a.md", "a");
  auto opened = open_channel();
  // Compares the first 22 characters: 7 for "error: " and 15 for "vault-mismatch:". The rest of
  // the message is left open.
  EXPECT_EQ(call("{\"expectedEpoch\":" + std::to_string(opened.epoch + 1) + "}").substr(0, 22),
            "error: vault-mismatch:");
  // Calls refused for want of a channel or for a wrong epoch send no report.
  EXPECT_TRUE(sink->index_ready().empty());

  // A `vault` argument is not read: the foreground channel is rebuilt.
  EXPECT_EQ(call("{\"expectedEpoch\":" + std::to_string(opened.epoch) + ",\"vault\":7}"), "json: null");
  auto reports = sink->index_ready();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].path, channel.root().string());
  EXPECT_EQ(reports[0].vault, opened.key);
  EXPECT_EQ(reports[0].epoch, opened.epoch);
  EXPECT_TRUE(reports[0].ok);
  // The registry lock is a temporary that ends with this statement, so it is no longer held when
  // the lock of the services is taken to read the database.
  auto services = *vaults::find_open_vault(*vaults::vault_state(app).vault_registry.lock(), opened.key);
  std::lock_guard hold(services->lock);
  IndexDb* db = services->connection->index_db();
  EXPECT_TRUE(db->rebuilt);
  EXPECT_EQ(value(db->connection, "SELECT path FROM notes"), "a.md");
}

TEST_F(RebuildIndexCommand, AFailedRebuildIsReportedThenAnswered) {
  open_channel();
  fs::path moved = channel.root().string() + "-moved";
  fs::rename(channel.root(), moved);
  // A null expectedEpoch is accepted like a missing one, so the call gets as far as the rebuild.
  std::string answer = call("{\"expectedEpoch\":null}");
  fs::rename(moved, channel.root());
  EXPECT_EQ(answer, "error: index rebuild could not read the channel: IO error for operation on " +
                        channel.root().string() + ": No such file or directory (os error 2)");
  auto reports = sink->index_ready();
  // A failure is reported once, with ok false, besides the error answer to the caller.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].ok);
  EXPECT_EQ(reports[0].vault, "");  // the folder had no key while it was gone
}

}  // namespace
}  // namespace tavlen::index
