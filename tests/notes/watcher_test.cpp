#include "notes/watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/md_extension.h"
#include "index/batch.h"
#include "index/index_connection.h"
#include "index/note_files.h"
#include "index/rebuild.h"
#include "notes/file_types.h"
#include "notes/watcher_batching_thread.h"
#include "platform/walk.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/index_fixture.h"
#include "support/outside_save.h"
#include "support/recording_sink.h"
#include "support/scratch_folder.h"
#include "vaults/channel_paths.h"
#include "vaults/channel_services.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::notes {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::RecordingSink;
using testing::ScratchFolder;
using testing::write_text;
using Clock = std::chrono::steady_clock;

using Change = std::pair<std::string, std::string>;  // path, kind

std::vector<Change> changes_of(const RecordingSink::FilesChanged& batch) {
  std::vector<Change> out;
  for (const vaults::FileChange& change : batch.changes) out.emplace_back(change.path, change.kind);
  return out;
}

// What the index should hold for a folder: every note below it (names the index leaves alone
// not entered), every folder that holds one of them at some depth, and every folder there is.
struct DiskState {
  std::set<std::string> notes;
  std::set<std::string> note_folders;  // ancestors of notes: must have rows
  std::set<std::string> folders;       // every folder: rows may only name these
};

DiskState read_disk(const fs::path& root) {
  DiskState disk;
  platform::walk_folder(root, {}, [&](const platform::WalkEntry& entry) {
    if (vaults::is_ignored_dir_name(entry.name)) return platform::WalkStep::SkipChildren;
    std::string rel = fs::relative(entry.path, root).generic_string();
    if (entry.kind == platform::EntryKind::Folder) disk.folders.insert(rel);
    if (entry.kind == platform::EntryKind::File && base::has_md_extension(rel)) {
      disk.notes.insert(rel);
      for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        disk.note_folders.insert(rel.substr(0, slash));
      }
    }
    return platform::WalkStep::Continue;
  });
  return disk;
}

// A channel's index, read under the channel's lock, beside the channel's folder.
struct IndexView {
  vaults::VaultServices services;
  fs::path folder;

  bool rebuilt() {
    std::lock_guard hold(services->lock);
    return services->connection->index_db()->rebuilt;
  }
  std::vector<std::string> query(const std::string& sql) {
    std::lock_guard hold(services->lock);
    return index::testing::rows(*services->connection->database(), sql);
  }
  std::set<std::string> indexed_notes() {
    auto all = query("SELECT path FROM notes");
    return {all.begin(), all.end()};
  }
  std::set<std::string> folder_rows() {
    auto all = query("SELECT path FROM folders");
    return {all.begin(), all.end()};
  }

  // Notes rows equal the notes on disk; every folder holding a note has its row, and no row
  // names a folder that is not there.
  bool matches_disk(std::string* why = nullptr) {
    DiskState disk = read_disk(folder);
    std::set<std::string> notes = indexed_notes();
    std::set<std::string> rows = folder_rows();
    bool folders_ok = std::includes(rows.begin(), rows.end(), disk.note_folders.begin(),
                                    disk.note_folders.end()) &&
                      std::includes(disk.folders.begin(), disk.folders.end(), rows.begin(), rows.end());
    if (why) {
      *why = std::to_string(notes.size()) + " notes indexed, " + std::to_string(disk.notes.size()) +
             " on disk; " + std::to_string(rows.size()) + " folder rows, " +
             std::to_string(disk.folders.size()) + " folders on disk";
    }
    return notes == disk.notes && folders_ok;
  }
};

// A real channel: its index database, its watcher and batching thread, and a recording sink.
class WatchedChannel {
 public:
  explicit WatchedChannel(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    auto started = vaults::start_vault_services(folder_, "the key", sink_);
    if (!started) throw std::runtime_error(started.error());
    started_ = std::move(*started);
    index_ = IndexView{started_.services, folder_};
  }
  ~WatchedChannel() { stop(); }
  void stop() { started_.watch.reset(); }

  const fs::path& folder() const { return folder_; }
  RecordingSink& sink() { return *sink_; }

  IndexView& index() { return index_; }
  bool rebuilt() { return index_.rebuilt(); }
  std::vector<std::string> query(const std::string& sql) { return index_.query(sql); }
  std::set<std::string> indexed_notes() { return index_.indexed_notes(); }
  std::set<std::string> folder_rows() { return index_.folder_rows(); }
  bool index_matches_disk(std::string* why = nullptr) { return index_.matches_disk(why); }

  // Every change reported so far, batch after batch.
  std::vector<Change> all_changes() {
    std::vector<Change> out;
    for (const auto& batch : sink_->files_changed()) {
      EXPECT_EQ(batch.vault, "the key");
      EXPECT_FALSE(batch.changes.empty());
      auto more = changes_of(batch);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
  bool reported(const Change& change) {
    auto all = all_changes();
    return std::find(all.begin(), all.end(), change) != all.end();
  }
  void forget_reports() { seen_batches_ = sink_->files_changed().size(); }
  // The changes reported since `forget_reports`.
  std::vector<Change> recent_changes() {
    std::vector<Change> out;
    auto batches = sink_->files_changed();
    for (std::size_t i = seen_batches_; i < batches.size(); ++i) {
      auto more = changes_of(batches[i]);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
  bool reported_recently(const Change& change) {
    auto all = recent_changes();
    return std::find(all.begin(), all.end(), change) != all.end();
  }

  // Waits until the index matches the disk and `change` was reported since `forget_reports`.
  ::testing::AssertionResult settles_with(const Change& change) {
    bool ok = eventually([&] { return reported_recently(change) && index_matches_disk(); });
    if (ok) return ::testing::AssertionSuccess();
    std::string why;
    index_matches_disk(&why);
    std::string seen;
    for (const auto& [path, kind] : recent_changes()) seen += " " + path + ":" + kind;
    return ::testing::AssertionFailure()
           << "waiting for " << change.first << ":" << change.second << "; " << why
           << "; reported:" << seen;
  }

 private:
  fs::path folder_;
  std::shared_ptr<vaults::LockedVaultRegistry> registry_ =
      std::make_shared<vaults::LockedVaultRegistry>();
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>(registry_);
  vaults::ServicesStarted started_;
  IndexView index_;
  std::size_t seen_batches_ = 0;
};

class WatcherChanges : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
  WatchedChannel channel_{scratch_ / "channel"};
  fs::path at(const std::string& rel) const { return channel_.folder() / rel; }
};

TEST_F(WatcherChanges, CreateEditRenameAndDeleteOfANoteReachTheIndexAndThePage) {
  write_text(at("Ideas/a.md"), "# First\n");
  ASSERT_TRUE(channel_.settles_with({"Ideas/a.md", "modified"}));
  EXPECT_TRUE(channel_.reported({"Ideas", "tree"})) << "a new folder is a change of the tree";
  EXPECT_EQ(channel_.query("SELECT title FROM notes WHERE path = 'Ideas/a.md'"),
            std::vector<std::string>{"First"});

  channel_.forget_reports();
  write_text(at("Ideas/a.md"), "# Second\n");
  ASSERT_TRUE(eventually([&] {
    return channel_.query("SELECT title FROM notes WHERE path = 'Ideas/a.md'") ==
           std::vector<std::string>{"Second"};
  }));
  EXPECT_TRUE(channel_.settles_with({"Ideas/a.md", "modified"}));
  for (const auto& [path, kind] : channel_.recent_changes()) {
    EXPECT_EQ(path, "Ideas/a.md") << "a known folder is not reported for a change inside it";
  }

  channel_.forget_reports();
  fs::rename(at("Ideas/a.md"), at("Ideas/b.md"));
  ASSERT_TRUE(channel_.settles_with({"Ideas/b.md", "modified"}));
  EXPECT_TRUE(channel_.reported_recently({"Ideas/a.md", "removed"}));
  // Both ends of a rename come in one notification each, within one batch: old path first.
  auto recent = channel_.recent_changes();
  auto old_at = std::find(recent.begin(), recent.end(), Change{"Ideas/a.md", "removed"});
  auto new_at = std::find(recent.begin(), recent.end(), Change{"Ideas/b.md", "modified"});
  EXPECT_LT(old_at - recent.begin(), new_at - recent.begin());

  channel_.forget_reports();
  fs::remove(at("Ideas/b.md"));
  ASSERT_TRUE(channel_.settles_with({"Ideas/b.md", "removed"}));
  EXPECT_TRUE(channel_.indexed_notes().empty());

  channel_.forget_reports();
  fs::remove(at("Ideas"));
  ASSERT_TRUE(channel_.settles_with({"Ideas", "tree"}));
  EXPECT_TRUE(channel_.folder_rows().empty()) << "a folder that is gone leaves the index";
}

// Another program's connection to the channel's index, holding the write lock from `hold()` until
// `let_go()`.
class IndexWriterElsewhere {
 public:
  explicit IndexWriterElsewhere(const fs::path& folder) {
    auto opened = index::open_index(folder);
    if (!opened) throw std::runtime_error(opened.error());
    db_.emplace(std::move(*opened));
  }
  ::testing::AssertionResult hold() { return run("BEGIN IMMEDIATE"); }
  ::testing::AssertionResult let_go() { return run("COMMIT"); }

 private:
  ::testing::AssertionResult run(const char* sql) {
    auto done = db_->connection.exec(sql);
    if (done) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sql << ": " << done.error().text;
  }
  std::optional<index::IndexDb> db_;
};

TEST_F(WatcherChanges, ChangesMetWhileAnotherConnectionHoldsTheIndexAreIndexedOnceItLetsGo) {
  write_text(at("kept.md"), "# Kept\n");
  for (int round = 0; round < 2; ++round) write_text(at("old" + std::to_string(round) + ".md"), "# Old\n");
  ASSERT_TRUE(channel_.settles_with({"old1.md", "modified"}));
  IndexWriterElsewhere other(channel_.folder());
  // Within the connection's busy timeout, and past it.
  const std::chrono::milliseconds holds[] = {1500ms, 6500ms};
  for (int round = 0; round < 2; ++round) {
    const std::string n = std::to_string(round);
    channel_.forget_reports();
    ASSERT_TRUE(other.hold());
    write_text(at("kept.md"), "# Round " + n + "\n");
    write_text(at("new" + n + "/note.md"), "# New\n");
    fs::remove(at("old" + n + ".md"));
    std::this_thread::sleep_for(holds[round]);
    ASSERT_TRUE(other.let_go());
    ASSERT_TRUE(channel_.settles_with({"new" + n + "/note.md", "modified"})) << "round " << n;
    EXPECT_TRUE(channel_.reported_recently({"old" + n + ".md", "removed"})) << "round " << n;
    EXPECT_EQ(channel_.query("SELECT title FROM notes WHERE path = 'kept.md'"),
              std::vector<std::string>{"Round " + n});
  }
}

TEST_F(WatcherChanges, TwoHostsOnOneChannelBothKeepTheIndexRight) {
  WatchedChannel second(channel_.folder());
  constexpr int kNotes = 600;
  auto note = [&](int i) { return at("f" + std::to_string(i % 6) + "/n" + std::to_string(i) + ".md"); };
  ::testing::internal::CaptureStderr();
  // Created, edited and half removed in quick rounds, so that both hosts' batches meet.
  for (int i = 0; i < kNotes; ++i) write_text(note(i), "# Note " + std::to_string(i) + "\n");
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < kNotes; ++i) write_text(note(i), "# Edited " + std::to_string(i) + "\n[[n0]]\n");
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < kNotes; i += 2) fs::remove(note(i));
  const std::string kept_count = std::to_string(kNotes / 2);
  auto settled = [&](WatchedChannel& host) {
    return host.query("SELECT count(*) FROM notes") == std::vector<std::string>{kept_count} &&
           host.query("SELECT count(*) FROM notes WHERE title LIKE 'Edited %'") ==
               std::vector<std::string>{kept_count} &&
           host.index_matches_disk();
  };
  const bool both = eventually([&] { return settled(channel_) && settled(second); });
  const std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(both);
  EXPECT_EQ(written.find("database is locked"), std::string::npos) << written;

  // Both still follow the channel.
  channel_.forget_reports();
  second.forget_reports();
  write_text(at("after.md"), "# After\n");
  EXPECT_TRUE(channel_.settles_with({"after.md", "modified"}));
  EXPECT_TRUE(second.settles_with({"after.md", "modified"}));
}

TEST_F(WatcherChanges, AFolderMovedInWithTwoThousandNotesIsWalkedOnceAndIndexed) {
  const fs::path outside = scratch_ / "outside/Archive";
  for (int i = 0; i < 2000; ++i) {
    write_text(outside / ("y" + std::to_string(i % 10)) / ("n" + std::to_string(i) + ".md"),
               "# Old " + std::to_string(i) + "\n[[n" + std::to_string((i + 1) % 2000) + "]]\n");
  }
  write_text(outside / "cover.png", "png");
  write_text(outside / ".hidden/skip.md", "not a note of the channel");
  fs::rename(outside, at("Archive"));

  ASSERT_TRUE(channel_.settles_with({"Archive", "tree"}));
  EXPECT_EQ(channel_.indexed_notes().size(), 2000u);
  std::set<Change> reported;
  for (const Change& change : channel_.all_changes()) {
    EXPECT_TRUE(reported.insert(change).second) << "reported twice: " << change.first;
  }
  std::size_t modified = 0;
  for (const auto& [path, kind] : reported) {
    if (kind == "modified") ++modified;
    EXPECT_FALSE(path.starts_with("Archive/.hidden")) << path;
  }
  EXPECT_EQ(modified, 2000u);
  EXPECT_FALSE(reported.contains({"Archive/cover.png", "tree"}))
      << "what a walk finds beside the notes is not listed";
  EXPECT_EQ(channel_.query("SELECT count(*) FROM links l JOIN notes n ON n.id = l.dst_note_id")
                .front(),
            "2000")
      << "the links between the moved notes are resolved";

  // Renamed inside the channel: the old folder leaves the index, the new one is walked.
  channel_.forget_reports();
  fs::rename(at("Archive"), at("Kept"));
  ASSERT_TRUE(channel_.settles_with({"Kept", "tree"}));
  EXPECT_TRUE(channel_.reported_recently({"Archive", "tree"}));
  EXPECT_EQ(channel_.indexed_notes().size(), 2000u);
  EXPECT_FALSE(channel_.folder_rows().contains("Archive"));
}

TEST_F(WatcherChanges, AFolderNamedLikeANoteIsAFolder) {
  fs::create_directories(at("Plans.md"));
  write_text(at("Plans.md/inner.md"), "# Inner\n");
  ASSERT_TRUE(channel_.settles_with({"Plans.md/inner.md", "modified"}));
  EXPECT_TRUE(channel_.reported({"Plans.md", "tree"}));
  EXPECT_FALSE(channel_.reported({"Plans.md", "removed"}));
  EXPECT_TRUE(channel_.folder_rows().contains("Plans.md"));

  // Once gone, the note-named path is "removed", and the index forgets everything under it.
  channel_.forget_reports();
  fs::remove_all(at("Plans.md"));
  ASSERT_TRUE(channel_.settles_with({"Plans.md", "removed"}));
  EXPECT_TRUE(channel_.indexed_notes().empty());
  EXPECT_TRUE(channel_.folder_rows().empty());
}

TEST_F(WatcherChanges, AnEditorStyleSaveReportsTheNoteAndNeverItsTemporaryFile) {
  write_text(at("draft.md"), "# One\n");
  ASSERT_TRUE(channel_.settles_with({"draft.md", "modified"}));
  for (int round = 0; round < 5; ++round) {
    channel_.forget_reports();
    const std::string title = "Save " + std::to_string(round);
    write_text(at(".draft.md.a1b2c3.tmp"), "# " + title + "\n");
    fs::rename(at(".draft.md.a1b2c3.tmp"), at("draft.md"));
    ASSERT_TRUE(eventually([&] {
      return channel_.query("SELECT title FROM notes WHERE path = 'draft.md'") ==
             std::vector<std::string>{title};
    }));
    ASSERT_TRUE(channel_.settles_with({"draft.md", "modified"}));
  }
  for (const auto& [path, kind] : channel_.all_changes()) EXPECT_EQ(path, "draft.md");
}

// Another program saving a note in parts, its handle open between them: the note is reported
// once that program is done, never part written. One that keeps its handle open but writes no
// more holds its report back only for the settle time: it comes before that of a note written on
// all the while, which waits for the longest wait.
TEST_F(WatcherChanges, ANoteSavedInPartsIsReportedOnceWhole) {
  write_text(at("n.md"), "# Before\n");
  write_text(at("busy.md"), "# Busy\n");
  ASSERT_TRUE(channel_.settles_with({"n.md", "modified"}));
  ASSERT_TRUE(channel_.settles_with({"busy.md", "modified"}));
  channel_.forget_reports();
  std::string text = "# Whole\n";
  for (int i = 0; i < 300; ++i) text += "A line of the note another program saves in parts.\n";
  const fs::path note = at("n.md");
  auto writer = testing::save_in_parts(note, text, 5, 200ms);
  ASSERT_EQ(writer.read_line(), "begun");
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(channel_.recent_changes(), std::vector<Change>{}) << "reported while part written";
  EXPECT_EQ(writer.wait().exit_code, 0);
  EXPECT_TRUE(channel_.settles_with({"n.md", "modified"}));

  channel_.forget_reports();
  const int busy = ::open(at("busy.md").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int held = ::open(note.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_GE(held, 0);
  std::atomic<bool> stop = false;
  std::thread busy_writer([&] {
    while (!stop.load()) {
      if (::write(busy, "a line\n", 7) != 7) return;
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_EQ(::write(held, "more\n", 5), 5);
  EXPECT_TRUE(eventually([&] { return channel_.reported_recently({"n.md", "modified"}); }));
  EXPECT_FALSE(channel_.reported_recently({"busy.md", "modified"})) << "the idle note waited as long";
  EXPECT_TRUE(eventually([&] { return channel_.reported_recently({"busy.md", "modified"}); }))
      << "the busy note was never reported";
  stop = true;
  busy_writer.join();
  ::close(held);
  ::close(busy);
}

TEST_F(WatcherChanges, FilesBesideNotesAndPlacesTheAppLeavesAloneAreToldApart) {
  write_text(at("list.txt"), "a list");
  write_text(at("img/photo.png"), "png");
  write_text(at(".git/objects/pack"), "p");
  write_text(at("node_modules/pkg/readme.md"), "not a note of the channel");
  write_text(at("z.md"), "# Last\n");
  ASSERT_TRUE(channel_.settles_with({"z.md", "modified"}));
  ASSERT_TRUE(eventually([&] { return channel_.reported({"img/photo.png", "tree"}); }));
  EXPECT_TRUE(channel_.reported({"list.txt", "modified"}));
  EXPECT_EQ(channel_.indexed_notes(), std::set<std::string>{"z.md"}) << "a text file is not a note";
  for (const auto& [path, kind] : channel_.all_changes()) {
    EXPECT_FALSE(path.starts_with(".git") || path.starts_with("node_modules") ||
                 path.starts_with(".context"))
        << path;
  }

  channel_.forget_reports();
  fs::remove(at("img/photo.png"));
  ASSERT_TRUE(channel_.settles_with({"img/photo.png", "tree"}));
}

// A text type the channel's own list adds makes its files notes: the watcher indexes one written
// after the list came, a rebuild takes one that was there before and lets both go once the list
// no longer has the type (a rebuild before the list is known keeps them). Their text is searched
// as it stands, under the whole file name.
TEST_F(WatcherChanges, ATextTypeTheChannelsListAddsMakesItsFilesNotesOfTheIndex) {
  index::install_added_note_types(&added_note_types_for);
  const std::string script = "# not a heading\nprint('before')  #notatag [[not a link]]\n";
  write_text(at("old.py"), script);
  write_text(at("a.md"), "# A\n");
  ASSERT_TRUE(channel_.settles_with({"a.md", "modified"}));
  ASSERT_TRUE(eventually([&] { return channel_.reported({"old.py", "tree"}); }));
  EXPECT_EQ(channel_.indexed_notes(), std::set<std::string>{"a.md"});

  auto rebuild = [&] {
    std::lock_guard hold(channel_.index().services->lock);
    return index::rebuild(*channel_.index().services->connection->index_db(), channel_.folder())
        .has_value();
  };
  auto scripts = parse_file_type_list(
      R"({"version":2,"entries":[{"by":"extension","match":"md","kind":"text","executable":false,"group":"notes"},)"
      R"({"by":"extension","match":"py","kind":"text","executable":true,"group":"scripts"}]})");
  ASSERT_TRUE(scripts) << scripts.error();
  register_file_types(channel_.folder(), std::move(*scripts));
  write_text(at("lib/new.py"), "print('after')\n");
  ASSERT_TRUE(eventually([&] { return channel_.indexed_notes().contains("lib/new.py"); }));
  EXPECT_EQ(channel_.query("SELECT title FROM notes WHERE path = 'lib/new.py'"),
            std::vector<std::string>{"new.py"});

  ASSERT_TRUE(rebuild());
  EXPECT_EQ(channel_.indexed_notes(), (std::set<std::string>{"a.md", "lib/new.py", "old.py"}));
  EXPECT_EQ(channel_.query("SELECT title || '|' || body FROM notes_fts WHERE rowid = "
                           "(SELECT rowid FROM notes WHERE path = 'old.py')"),
            std::vector<std::string>{"old.py|" + script});
  EXPECT_TRUE(channel_.query("SELECT name FROM tags").empty());
  EXPECT_TRUE(channel_.query("SELECT dst_path_raw FROM links").empty());

  // A launch's rebuild before the page has sent the list keeps the rows it cannot tell.
  index::install_added_note_types(
      [](const fs::path&) -> std::optional<index::AddedNoteTypes> { return std::nullopt; });
  const bool rebuilt_unlisted = rebuild();
  index::install_added_note_types(&added_note_types_for);
  ASSERT_TRUE(rebuilt_unlisted);
  EXPECT_EQ(channel_.indexed_notes(), (std::set<std::string>{"a.md", "lib/new.py", "old.py"}));

  register_file_types(channel_.folder(), default_file_types());
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(channel_.indexed_notes(), std::set<std::string>{"a.md"});
}

TEST_F(WatcherChanges, ChangesThroughALinkInsideTheChannelAreSkipped) {
  write_text(scratch_ / "elsewhere/far.md", "# Far\n");
  fs::create_directory_symlink(scratch_ / "elsewhere", at("linked"));
  write_text(at("here.md"), "# Here\n");
  ASSERT_TRUE(channel_.settles_with({"here.md", "modified"}));
  // The batch itself is asked about the link and a path through it, as a watcher reporting
  // them would: neither is looked at, so there is nothing to report.
  auto services = std::make_shared<vaults::ChannelIndex>();
  auto registry = std::make_shared<vaults::LockedVaultRegistry>();
  RecordingSink sink(registry);
  std::atomic<bool> stop = false;
  apply_watched_changes(channel_.folder(), services, "k", sink,
                        {at("linked/far.md"), at("linked")}, stop);
  EXPECT_TRUE(sink.files_changed().empty());
  EXPECT_EQ(channel_.indexed_notes(), std::set<std::string>{"here.md"});
}

// The resident set of this process (the host: the channel's threads run in it), in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

int run_storm_writer(const fs::path& folder, int count, int per_folder) {
  testing::ChildProcess writer(testing::test_program("storm_writer"),
                               {folder.native(), std::to_string(count), std::to_string(per_folder)});
  return writer.wait().exit_code;
}

TEST_F(WatcherChanges, AStormOfTwentyThousandNotesFromAnotherProcessEndsWithTheIndexRight) {
  write_text(at("before.md"), "# Before\n");
  ASSERT_TRUE(channel_.settles_with({"before.md", "modified"}));
  const long before_kib = resident_kib();
  ASSERT_GT(before_kib, 0);

  ASSERT_EQ(run_storm_writer(channel_.folder(), 20000, 400), 0);
  auto rescanned = [&] { return channel_.reported({"", "tree"}); };
  bool settled = eventually(
      [&] {
        // A count first: the whole comparison only once the count is right.
        return (channel_.query("SELECT count(*) FROM notes") == std::vector<std::string>{"20001"} &&
                channel_.index_matches_disk()) ||
               (rescanned() && !channel_.rebuilt());
      },
      600s, 500ms);
  ASSERT_FALSE(rescanned() && !channel_.rebuilt()) << "the queue overflowed and no rebuild followed";
  std::string why;
  channel_.index_matches_disk(&why);
  ASSERT_TRUE(settled) << why;
  EXPECT_EQ(channel_.indexed_notes().size(), 20001u);

  const long after_kib = resident_kib();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator holds freed memory in its quarantine: the resident size says
  // nothing about the program's own memory there.
  GTEST_SKIP() << "resident size is not measured under the address sanitizer";
#endif
  RecordProperty("rescanned", rescanned() ? "yes" : "no");
  RecordProperty("resident_kib_before", std::to_string(before_kib));
  RecordProperty("resident_kib_after", std::to_string(after_kib));
  EXPECT_LE(after_kib, before_kib + 64 * 1024)
      << "resident " << before_kib << " KiB before the storm, " << after_kib << " KiB after";
}

// An index connection whose rebuild is counted, and which answers a failure when told to: busy
// for its next `busy_for` rebuilds (-1: always), then `failure` when one is set.
class CountingIndex final : public vaults::IndexConnection {
 public:
  std::expected<void, base::Failure> rebuild(const fs::path& folder) override {
    std::lock_guard hold(mutex);
    folders.push_back(folder);
    if (busy_for != 0) {
      if (busy_for > 0) --busy_for;
      return std::unexpected(base::Failure("database is locked", base::FailureKind::busy));
    }
    if (failure) return std::unexpected(*failure);
    return {};
  }
  std::size_t rebuilds() {
    std::lock_guard hold(mutex);
    return folders.size();
  }
  std::mutex mutex;
  std::vector<fs::path> folders;
  int busy_for = 0;
  std::optional<base::Failure> failure;
};

class WatcherBatch : public ::testing::Test {
 protected:
  WatcherBatch() {
    fs::create_directories(root_);
    auto index = std::make_unique<CountingIndex>();
    counting_ = index.get();
    services_->connection = std::move(index);
  }
  // The batch's event; what it answers back for the next batch goes to `left_`.
  std::vector<Change> apply(PathBatch batch) {
    std::size_t before = sink_.files_changed().size();
    left_ = apply_watched_changes(root_, services_, "k", sink_, std::move(batch), stop_);
    auto batches = sink_.files_changed();
    if (batches.size() == before) return {};
    EXPECT_EQ(batches.size(), before + 1);
    return changes_of(batches.back());
  }

  ScratchFolder scratch_;
  fs::path root_ = scratch_ / "channel";
  vaults::VaultServices services_ = std::make_shared<vaults::ChannelIndex>();
  CountingIndex* counting_ = nullptr;
  std::shared_ptr<vaults::LockedVaultRegistry> registry_ =
      std::make_shared<vaults::LockedVaultRegistry>();
  RecordingSink sink_{registry_};
  std::atomic<bool> stop_ = false;
  PathBatch left_;
};

TEST_F(WatcherBatch, ClassifiesByWhatIsOnDiskAndSortsByPathThenKind) {
  write_text(root_ / "Ideas/Plan.MD", "x");
  write_text(root_ / "data.json", "{}");
  write_text(root_ / "tool.exe", "x");
  fs::create_directories(root_ / "Plans.md");
  std::vector<Change> got = apply({root_ / "Ideas/Plan.MD", root_ / "gone.md", root_ / "gone.png",
                                   root_ / "data.json", root_ / "tool.exe", root_ / "Plans.md",
                                   root_, scratch_ / "outside.md", root_ / ".context/index.sqlite",
                                   root_ / "dist/x.md"});
  EXPECT_EQ(got, (std::vector<Change>{{"Ideas/Plan.MD", "modified"},
                                      {"Plans.md", "tree"},
                                      {"data.json", "modified"},
                                      {"gone.md", "removed"},
                                      {"gone.png", "tree"},
                                      {"tool.exe", "tree"}}));
  EXPECT_EQ(counting_->rebuilds(), 0u);
}

TEST_F(WatcherBatch, AWalkStopsAtFiveThousandFiles) {
  for (int i = 0; i < 6000; ++i) {
    write_text(root_ / "big" / ("f" + std::to_string(i) + (i % 60 == 0 ? ".md" : ".png")), "x");
  }
  ::testing::internal::CaptureStderr();
  std::vector<Change> got = apply({root_ / "big"});
  std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderr_text.find("[watcher] "), std::string::npos);
  EXPECT_NE(stderr_text.find(" holds more than 5000 entries; the rest index at the next launch"),
            std::string::npos)
      << stderr_text;
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), (Change{"big", "tree"}));
  std::size_t notes = got.size() - 1;
  EXPECT_GT(notes, 0u);
  EXPECT_LE(notes, 100u);
}

TEST_F(WatcherBatch, NothingToReportMeansNoEventAndAMissingRootDropsTheBatch) {
  write_text(root_ / ".hidden.md", "x");
  EXPECT_TRUE(apply({root_ / ".hidden.md", root_ / "node_modules/a.md"}).empty());
  EXPECT_TRUE(sink_.files_changed().empty());

  write_text(root_ / "a.md", "x");
  fs::rename(root_, scratch_ / "moved");
  EXPECT_TRUE(apply({root_ / "a.md", fs::path()}).empty());
  EXPECT_EQ(counting_->rebuilds(), 0u);
}

TEST_F(WatcherBatch, TheStopMarkEndsTheBatchBeforeItsIndexWorkAndItsEvent) {
  write_text(root_ / "a.md", "x");
  stop_ = true;
  EXPECT_TRUE(apply({root_ / "a.md"}).empty());
  EXPECT_TRUE(apply({fs::path()}).empty());
  EXPECT_EQ(counting_->rebuilds(), 0u);
}

TEST_F(WatcherBatch, LostNotificationsRebuildTheIndexAndTellThePageToReadEverything) {
  write_text(root_ / "a.md", "x");
  EXPECT_EQ(apply({fs::path(), root_ / "a.md"}), (std::vector<Change>{{"", "tree"}}));
  ASSERT_EQ(counting_->rebuilds(), 1u);
  EXPECT_EQ(counting_->folders.front(), root_);

  EXPECT_TRUE(left_.empty());

  // A rebuild that meets a busy database is tried again.
  counting_->busy_for = 2;
  EXPECT_EQ(apply({fs::path(), root_ / "a.md"}), (std::vector<Change>{{"", "tree"}}));
  EXPECT_EQ(counting_->rebuilds(), 4u);
  EXPECT_TRUE(left_.empty());

  // A rebuild that fails: the named paths are handled one by one, and the page still rereads.
  counting_->failure = base::Failure("index rebuild could not read the channel: gone");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(apply({fs::path(), root_ / "a.md"}),
            (std::vector<Change>{{"", "tree"}, {"a.md", "modified"}}));
  std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderr_text.find("after lost notifications failed: index rebuild could not read the channel: gone"),
            std::string::npos)
      << stderr_text;
  EXPECT_EQ(counting_->rebuilds(), 5u);
  EXPECT_TRUE(left_.empty());

  // Busy past the connection's busy timeout: the same, and the rescan mark comes back for the
  // next batch.
  counting_->busy_for = -1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(apply({fs::path(), root_ / "a.md"}),
            (std::vector<Change>{{"", "tree"}, {"a.md", "modified"}}));
  stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderr_text.find("found the index busy; it runs again with the next batch"), std::string::npos)
      << stderr_text;
  EXPECT_EQ(left_, PathBatch{fs::path()});
}

TEST(WatcherForwarding, PathsUnderTheWatchedFormOfTheRootAreRewrittenToTheChannelRoot) {
  auto [sender, receiver] = vaults::make_path_queue();
  auto handler = forward_watch_events(sender, "/home/u/notes", "/mnt/disk/notes");
  auto same = forward_watch_events(sender, "/home/u/notes", "/home/u/notes/");

  handler(platform::WatchEvent{platform::WatchEventKind::RenamedTo,
                               {"/mnt/disk/notes/a.md", "/home/u/notes/b.md", "/elsewhere/c.md",
                                "/mnt/disk/notes", "/mnt/disk/notes2/d.md"}});
  handler(std::unexpected(std::string("could not watch a folder")));
  handler(platform::WatchEvent{platform::WatchEventKind::Other, {"/mnt/disk/notes"}, true});
  handler(platform::WatchEvent{platform::WatchEventKind::Modified, {}});
  same(platform::WatchEvent{platform::WatchEventKind::Created, {"/home/u/notes/x.md"}});

  std::vector<vaults::PathMessage> got;
  vaults::PathMessage message;
  while (receiver.receive_until(Clock::now() + 50ms, message) == vaults::ReceiveResult::message) {
    got.push_back(std::move(message));
  }
  ASSERT_EQ(got.size(), 4u) << "an error sends nothing";
  EXPECT_EQ(got[0], (vaults::PathMessage{"/home/u/notes/a.md", "/home/u/notes/b.md",
                                         "/elsewhere/c.md", "/home/u/notes",
                                         "/mnt/disk/notes2/d.md"}));
  EXPECT_EQ(got[1], vaults::PathMessage{fs::path()}) << "the rescan mark";
  EXPECT_TRUE(got[2].empty());
  EXPECT_EQ(got[3], vaults::PathMessage{"/home/u/notes/x.md"});
}

// The channel's own writes land in its .context folder (the index database, its write-ahead log,
// the trash); folders with other ignored names hold what tools write. Neither folder's insides
// reach the path queue: they get no watch, whether they were there when the watch began or made
// after. The entry of a folder made later is still reported by its parent.
TEST(WatcherFolders, TheIndexsOwnWritesAndIgnoredFoldersSendNoPaths) {
  ScratchFolder scratch;
  const fs::path root = scratch / "channel";
  fs::create_directories(root / "notes");
  auto index = index::open_index(root);
  ASSERT_TRUE(index) << index.error();
  auto [sender, receiver] = vaults::make_path_queue();
  auto watcher = watch_channel_folder(std::move(sender), root, root);
  ASSERT_TRUE(watcher) << watcher.error();

  for (int i = 0; i < 20; ++i) {
    const fs::path note = root / "notes" / ("n" + std::to_string(i) + ".md");
    write_text(note, "# Note " + std::to_string(i) + "\n[[n" + std::to_string(i + 1) + "]]\n");
    auto indexed = index::index_notes(index->connection, root, {note});
    ASSERT_TRUE(indexed && indexed->failed.empty());
  }
  write_text(root / "node_modules/pkg/index.md", "# Tool output\n");
  write_text(root / "last.md", "# Last\n");

  // A watcher's notifications arrive in order: once last.md is seen, every earlier one was.
  std::vector<fs::path> seen;
  const Clock::time_point give_up = Clock::now() + 60s;
  while (std::find(seen.begin(), seen.end(), root / "last.md") == seen.end() &&
         Clock::now() < give_up) {
    vaults::PathMessage message;
    if (receiver.receive_until(Clock::now() + 100ms, message) == vaults::ReceiveResult::message) {
      seen.insert(seen.end(), message.begin(), message.end());
    }
  }
  ASSERT_NE(std::find(seen.begin(), seen.end(), root / "last.md"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), root / "notes/n19.md"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), root / "node_modules"), seen.end());
  for (const fs::path& path : seen) {
    auto rel = vaults::path_in_channel(path, root);
    ASSERT_TRUE(rel);
    EXPECT_FALSE(rel->starts_with(".context")) << path;
    EXPECT_FALSE(rel->starts_with("node_modules/")) << path;
  }
}

// A channel closed while its watcher's thread still gives the folders their watches: the walk
// ends early and nothing is reported after the close.
TEST(WatcherFolders, AChannelClosedRacingTheWatchersFirstWalkStopsCleanly) {
  ScratchFolder scratch;
  const fs::path root = scratch / "channel";
  for (int i = 0; i < 600; ++i) write_text(root / ("f" + std::to_string(i)) / "deep/n.md", "# N\n");
  for (int round = 0; round < 3; ++round) {
    WatchedChannel channel(root);
    write_text(root / "f599/deep/n.md", "# Changed\n");
    channel.stop();
    const std::size_t reported = channel.sink().files_changed().size();
    write_text(root / "f598/deep/n.md", "# After\n");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(channel.sink().files_changed().size(), reported) << round;
  }
}

long queue_limit() {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  if (!(limit_file >> limit) || limit <= 0 || limit > 200000) return 0;
  return limit;
}

// A channel's pipeline whose watcher's thread is held in its handler until `release`, so that the
// kernel's queue overflows while the test writes; the rest is the real pipeline (handler, path
// queue, batching thread, batch handling) over the given index connection.
class HeldPipeline {
 public:
  HeldPipeline(const fs::path& root, std::unique_ptr<vaults::IndexConnection> connection)
      : root_(root) {
    services_->connection = std::move(connection);
    auto [sender, receiver] = vaults::make_path_queue();
    forward_ = forward_watch_events(std::move(sender), root, root);
    auto watcher = platform::FolderWatcher::start(root, [this](platform::WatchNotification n) {
      { std::lock_guard released(gate_); }
      forward_(std::move(n));
    });
    if (!watcher) throw std::runtime_error(watcher.error());
    watcher_ = std::move(*watcher);
    batching_ = std::thread(watcher_thread_main,
                            WatcherThreadInput{receiver, root, "k", stop_, sink_, services_});
  }
  ~HeldPipeline() {
    release();
    stop_->store(true);
    batching_.join();
    watcher_.reset();
  }
  void release() {
    if (hold_.owns_lock()) hold_.unlock();
  }
  // Writes enough files past a first note (which the held handler waits on) to overflow the
  // kernel's queue, then `after`, whose notifications are lost too; then lets the watcher go on.
  void overflow(long limit, const std::function<void()>& after) {
    write_text(root_ / "first.md", "# First\n");
    for (long i = 0; i <= limit / 2 + 10; ++i) {
      std::ofstream(root_ / ("f" + std::to_string(i) + ".md"), std::ios::binary) << "# F\n";
    }
    after();
    release();
  }
  bool reported(const Change& wanted, bool alone) {
    for (const auto& batch : sink_->files_changed()) {
      auto changes = changes_of(batch);
      if (alone ? changes == std::vector<Change>{wanted}
                : std::find(changes.begin(), changes.end(), wanted) != changes.end()) {
        return true;
      }
    }
    return false;
  }
  // The changes of the first batch that begins with the whole channel's "tree" change.
  std::vector<Change> rescan_batch() {
    for (const auto& batch : sink_->files_changed()) {
      auto changes = changes_of(batch);
      if (!changes.empty() && changes.front() == Change{"", "tree"}) return changes;
    }
    return {};
  }
  IndexView index() { return {services_, root_}; }

 private:
  fs::path root_;
  vaults::VaultServices services_ = std::make_shared<vaults::ChannelIndex>();
  std::shared_ptr<vaults::LockedVaultRegistry> registry_ =
      std::make_shared<vaults::LockedVaultRegistry>();
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>(registry_);
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex gate_;
  std::unique_lock<std::mutex> hold_{gate_};
  platform::WatchHandler forward_;
  std::unique_ptr<platform::FolderWatcher> watcher_;
  std::thread batching_;
};

// A real overflow of the kernel's queue, end to end, with a counted rebuild.
TEST(WatcherOverflow, AnOverflowedQueueEndsInARebuildAndAReadEverythingEvent) {
  const long limit = queue_limit();
  if (limit == 0) GTEST_SKIP() << "the inotify queue limit is unknown or too large to fill quickly";
  ScratchFolder scratch;
  const fs::path root = scratch / "channel";
  fs::create_directories(root);
  auto index = std::make_unique<CountingIndex>();
  CountingIndex* counting = index.get();
  HeldPipeline pipeline(root, std::move(index));

  pipeline.overflow(limit, [&] { fs::create_directories(root / "late"); });
  EXPECT_TRUE(eventually([&] { return pipeline.reported({"", "tree"}, true); }));
  EXPECT_GE(counting->rebuilds(), 1u);

  // The folder made while notifications were lost has its watch.
  write_text(root / "late/after.md", "x");
  EXPECT_TRUE(eventually([&] { return pipeline.reported({"late/after.md", "modified"}, false); }));
}

// The same with the channel's real index: after the rescan the index matches the disk, and the
// rescan's report names the notes that came and went while notifications were lost, a renamed
// note as its removal and its new file, beside the change of the whole channel.
TEST(WatcherOverflow, AfterAnOverflowTheRebuiltIndexMatchesTheDiskAndItsChangesAreNamed) {
  const long limit = queue_limit();
  if (limit == 0) GTEST_SKIP() << "the inotify queue limit is unknown or too large to fill quickly";
  ScratchFolder scratch;
  const fs::path root = scratch / "channel";
  fs::create_directories(root);
  write_text(root / "old/stale.md", "# Stale\n");
  write_text(root / "Projects/plan.md", "# Plan\n");
  write_text(root / "kept.md", "# Kept\n");
  auto connection = index::open_index_connection(root);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE((*connection)->rebuild(root));  // as the channel's opening does
  HeldPipeline pipeline(root, std::move(*connection));

  pipeline.overflow(limit, [&] {
    fs::remove_all(root / "old");
    write_text(root / "lost/found.md", "# Found\n");
    fs::rename(root / "Projects/plan.md", root / "Projects/renamed.md");
  });
  // The rebuild walks thousands of notes: under a sanitizer on a busy machine that alone can take
  // most of a minute.
  ASSERT_TRUE(eventually([&] { return !pipeline.rescan_batch().empty(); }, 180s));
  IndexView index = pipeline.index();
  ASSERT_TRUE(index.rebuilt());
  std::string why;
  EXPECT_TRUE(eventually([&] { return index.matches_disk(); })) << (index.matches_disk(&why), why);
  EXPECT_TRUE(index.indexed_notes().contains("lost/found.md"));

  const std::vector<Change> rescan = pipeline.rescan_batch();
  const auto named = [&](const Change& change) {
    return std::find(rescan.begin(), rescan.end(), change) != rescan.end();
  };
  EXPECT_TRUE(named({"old/stale.md", "removed"}));
  EXPECT_TRUE(named({"Projects/plan.md", "removed"}));
  EXPECT_TRUE(named({"Projects/renamed.md", "modified"}));
  EXPECT_TRUE(named({"lost/found.md", "modified"}));
  EXPECT_FALSE(named({"kept.md", "modified"})) << "a note the rebuild left as it was is not named";
  EXPECT_TRUE(std::is_sorted(rescan.begin() + 1, rescan.end()));
}

}  // namespace
}  // namespace tavlen::notes
