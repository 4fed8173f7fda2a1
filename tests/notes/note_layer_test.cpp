// The note layer on real folders: guarded saves, folder operations, trash, the leftover sweep,
// listings, and the commands' index step (on a real index database).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "base/atomic_writer.h"
#include "base/sha256.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "index/index_db.h"
#include "index/rebuild.h"
#include "json/reader.h"
#include "notes/command_rows.h"
#include "notes/note_commands.h"
#include "notes/note_file_writer.h"
#include "notes/note_operations.h"
#include "notes/trash.h"
#include "notes/tree_listing.h"
#include "support/file_rights.h"
#include "support/file_text.h"
#include "support/handler_call.h"
#include "support/index_services.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "support/pipes_and_devices.h"
#include "vaults/vault_state.h"

namespace tavlen::notes {
namespace {
namespace fs = std::filesystem;
using tavlen::testing::entries_below;
using tavlen::testing::read_text;
using tavlen::testing::ScratchFolder;
using tavlen::testing::write_text;

std::size_t temp_files_in(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += base::is_temp_file_name(e.path().filename().string());
  return n;
}

TEST(NoteFileWriter, GuardedSaveCreatesRefusesAndLeavesNothingBehind) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  // A hash for a note that is not there yet: the note and both folders are made.
  auto made = write_note_file(root, "a/b/n.md", "hello", base::note_sha256_hex("old"), false);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(*made, WriteOutcome::written);
  EXPECT_EQ(read_text(root / "a/b/n.md"), "hello");
  // A hash of another length never matches.
  auto stale = write_note_file(root, "a/b/n.md", "new", base::note_sha256_hex("hello") + "0", true);
  ASSERT_TRUE(stale.has_value());
  EXPECT_EQ(*stale, WriteOutcome::changed);
  EXPECT_EQ(read_text(root / "a/b/n.md"), "hello");
  EXPECT_EQ(temp_files_in(root / "a/b"), 0u);
  // Without a hash, a folder in the way is "could not be read".
  fs::create_directories(root / "dir.md");
  auto over_folder = write_note_file(root, "dir.md", "x", std::nullopt, false);
  ASSERT_FALSE(over_folder.has_value());
  EXPECT_EQ(over_folder.error(), "\u2068dir.md\u2069 could not be read, so it was not replaced.");
  EXPECT_EQ(temp_files_in(root), 0u);
  // The channel folder gone: nothing is made.
  auto gone = write_note_file(root / "missing", "n.md", "x", std::nullopt, false);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "This channel's folder is no longer at " + (root / "missing").string() +
                              ". Nothing was written.");
  EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST(NoteFileWriter, ReadsAnswerTheirOwnTextsAndNeverWaitOnAPipe) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  write_text(root / "n.md", "caf\xC3\xA9");
  write_text(root / "bad.md", "\xff");
  fs::create_directories(root / "dir.md");
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(read_note_text(root, "n.md").value(), "caf\xC3\xA9");
  const std::pair<const char*, std::string> failures[] = {
      {"gone.md", "No such file or directory (os error 2)"},
      {"dir.md", "Is a directory (os error 21)"},
      {"bad.md", "stream did not contain valid UTF-8"},
      {"pipe.md", "not a regular file"},
  };
  for (const auto& [name, cause] : failures) {
    EXPECT_EQ(read_note_text(root, name).error(),
              "Couldn't read the note " + (root / name).string() + ": " + cause);
  }
  auto over_pipe = write_note_file(root, "pipe.md", "x", base::note_sha256_hex(""), false);
  ASSERT_FALSE(over_pipe.has_value());
  EXPECT_EQ(over_pipe.error(),
            "Couldn't check the note before saving " + (root / "pipe.md").string() + ": not a regular file");

  // Any file by its full path, up to 64 MiB (a sparse file holds the size without the disk).
  EXPECT_EQ(read_external_file_bytes(root / "bad.md").value(), "\xff");
  write_text(root / "cap", "");
  fs::resize_file(root / "cap", 67'108'864);
  EXPECT_EQ(read_external_file_bytes(root / "cap").value().size(), 67'108'864u);
  fs::resize_file(root / "cap", 67'108'865);
  const std::pair<fs::path, std::string> refused[] = {
      {root / "cap", "the file is larger than 64 MiB"},
      {root / "gone", "No such file or directory (os error 2)"},
      {root / "pipe.md", "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const auto& [path, cause] : refused) {
    EXPECT_EQ(read_external_file_bytes(path).error(), "read external file failed: " + cause);
  }
}

TEST(NoteOperations, NamesAreTrimmedByUnicodeWhiteSpaceAndJunkStaysBesideANote) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  auto note = create_note_file(root, "", "\u3000Plan.Md\u00a0");
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ(*note, "Plan.Md");
  EXPECT_EQ(create_note_file(root, "", " \u2003 ").error(), "name cannot be empty");
  // A folder with a note and junk: nothing is deleted, the junk included.
  write_text(root / "F/n.md", "n");
  write_text(root / "F/Thumbs.db", "j");
  EXPECT_EQ(remove_folder_if_empty(root, "F"), false);
  EXPECT_TRUE(fs::exists(root / "F/Thumbs.db"));
  // Only junk: removed with the folder.
  write_text(root / "G/.DS_Store", "j");
  EXPECT_EQ(remove_folder_if_empty(root, "G"), true);
  EXPECT_FALSE(fs::exists(root / "G"));
  EXPECT_EQ(remove_folder_if_empty(root, "F/n.md"), false);
}

TEST(ChannelTrash, FreeNamesSplitOnlyTheFileNameAndLinksAreNeverEmptied) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  for (int i = 0; i < 3; ++i) write_text(root / "v1.2/readme", std::to_string(i));
  auto first = trash_path(root, "v1.2/readme", "s");
  write_text(root / "v1.2/readme", "again");
  auto second = trash_path(root, "v1.2/readme", "s");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, ".context/trash/s/v1.2/readme");
  EXPECT_EQ(*second, ".context/trash/s/v1.2/readme (2)");

  ScratchFolder other;
  auto empty = empty_vault_trash(other.path());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->files_removed, 0u);
  EXPECT_FALSE(fs::exists(other.path() / ".context"));
  // A trash that is a link to a folder elsewhere: refused, the folder kept.
  write_text(other.path() / "elsewhere/keep.md", "k");
  fs::create_directories(root / ".context");
  fs::remove_all(root / ".context/trash");
  fs::create_directory_symlink(other.path() / "elsewhere", root / ".context/trash");
  EXPECT_EQ(empty_vault_trash(root).error(), "refusing to empty a trash directory that is a symlink");
  EXPECT_TRUE(fs::exists(other.path() / "elsewhere/keep.md"));
}

// Every entry below `folder`, as relative paths.
TEST(ChannelTrash, AMoveThatFailsLeavesTheTrashAsItWas) {
  struct Case {
    const char* label;
    std::vector<std::string> before;  // files in the trash beforehand
  };
  const Case cases[] = {
      {"no trash yet", {}},
      {"the stamp's folders partly there", {"s1/sub/kept.md"}},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    const fs::path& root = dir.path();
    write_text(root / "sub/deep/n.md", "n");
    fs::create_directories(root / ".context");
    for (const std::string& file : c.before) write_text(root / ".context/trash" / file, "k");
    const std::vector<std::string> trash_before = entries_below(root / ".context");
    // The note's folder may not be written, so the note cannot move out of it.
    fs::permissions(root / "sub/deep", fs::perms::owner_read | fs::perms::owner_exec);
    auto answer = testing::answer_without_rights_override([&] {
      auto moved = trash_path(root, "sub/deep/n.md", "s1");
      return moved ? std::string("moved") : moved.error();
    });
    ASSERT_TRUE(answer) << c.label << ": " << answer.error();
    EXPECT_NE(answer->find("Permission denied"), std::string::npos) << c.label << ": " << *answer;
    EXPECT_EQ(read_text(root / "sub/deep/n.md"), "n") << c.label;
    EXPECT_EQ(entries_below(root / ".context"), trash_before) << c.label;
  }
}

TEST(ChannelTrash, SweepRemovesOnlyOldTemporaryFilesOncePerRun) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  const std::string hex = ".0123456789abcdef0123456789abcdef.tmp";
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    std::string path;
    std::chrono::minutes age;
    bool removed;
  } cases[] = {
      {hex, std::chrono::minutes(120), true},
      {".context/trash/s/" + hex, std::chrono::minutes(120), true},
      {"deep/er/" + hex, std::chrono::minutes(120), true},
      {"half/" + hex, std::chrono::minutes(30), false},
      {"future/" + hex, std::chrono::minutes(-120), false},
      {".git/" + hex, std::chrono::minutes(120), false},
      {"x/node_modules/" + hex, std::chrono::minutes(120), false},
      {".0123456789ABCDEF0123456789ABCDEF.tmp", std::chrono::minutes(120), false},
      {"note.md", std::chrono::minutes(120), false},
  };
  for (const auto& c : cases) {
    write_text(root / c.path, "x");
    fs::last_write_time(root / c.path, now - c.age);
  }
  auto swept = notes::sweep_leftover_temp_files(root);
  EXPECT_TRUE(swept.swept);
  EXPECT_EQ(swept.removed, 3u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(root / c.path), !c.removed) << c.path;
  write_text(root / ("again/" + hex), "x");
  fs::last_write_time(root / ("again/" + hex), now - std::chrono::hours(5));
  EXPECT_FALSE(notes::sweep_leftover_temp_files(root).swept);
  EXPECT_TRUE(fs::exists(root / ("again/" + hex)));
}

TEST(TreeListing, SizesSortingAndWhenChildrenAreFinal) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  write_text(root / "exact.md", std::string(kListedTextLimit, 'a'));
  write_text(root / "big.md", std::string(kListedTextLimit + 1, 'a'));
  write_text(root / "B.md", "b");
  write_text(root / "a.md", "a");
  write_text(root / "only-junk/app.exe", "x");
  fs::create_directories(root / "only-junk/.git");
  for (int i = 0; i < 64; ++i) write_text(root / "late/" / ("f" + std::to_string(i) + ".bin"), "x");
  write_text(root / "late/zz.md", "visible");
  auto nodes = list_folder_children(root, "");
  std::vector<std::string> order;
  for (const auto& n : nodes) order.push_back(n.path + (n.text_state ? ":" + *n.text_state : ""));
  EXPECT_EQ(order, (std::vector<std::string>{"late", "only-junk", "a.md", "B.md", "big.md:tooLarge", "exact.md"}));
  EXPECT_TRUE(nodes[1].children_loaded);
  // Whether the 65th entry is the visible one depends on the listing order; with 65 entries the
  // first 64 are never enough to settle "nothing to show".
  EXPECT_FALSE(nodes[0].children_loaded);
  EXPECT_EQ(note_held_state(root, "big.md").value(), "tooLarge");
}

// A channel registered in a real registry with a real index database, for the commands.
class NoteCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = index::open_index(dir.path());
    ASSERT_TRUE(db.has_value()) << db.error();
    auto services = testing::services_over(std::move(*db));
    index_ = services->connection->index_db();
    testing::register_channel(vaults::vault_state(app).vault_registry, dir.path(), {.services = services});
  }

  core::Answer run(void (*command)(core::Call, core::Managed&), const std::string& args) {
    return testing::call_handler(app, command, "cmd", args);
  }

  std::int64_t note_rows(const std::string& path) {
    auto q = index_->connection.prepare("SELECT count(*) FROM notes WHERE path = ?1");
    q->bind(1, path);
    (void)q->step();
    return *q->integer(0);
  }

  ScratchFolder dir;
  core::Managed app;
  index::IndexDb* index_ = nullptr;
};

TEST_F(NoteCommands, ChangesKeepTheIndexInStepAndSucceedWhenTheIndexStepFails) {
  auto written = run(&write_note_command, R"({"path":"a.md","content":"# A"})");
  ASSERT_EQ(written.data, "\"written\"");
  EXPECT_EQ(note_rows("a.md"), 1);
  ASSERT_EQ(run(&rename_path_command, R"({"from":"a.md","to":"b/c.md"})").data, "\"b/c.md\"");
  EXPECT_EQ(note_rows("a.md"), 0);
  EXPECT_EQ(note_rows("b/c.md"), 1);
  ASSERT_EQ(run(&trash_note_command, R"({"path":"b/c.md","stamp":"s1"})").data,
            "\".context/trash/s1/b/c.md\"");
  EXPECT_EQ(note_rows("b/c.md"), 0);
  // A read-only index: every index step fails, yet each change on disk answers its success.
  ASSERT_TRUE(index_->connection.exec("PRAGMA query_only = 1").has_value());
  EXPECT_EQ(run(&write_note_command, R"({"path":"d.md","content":"d"})").data, "\"written\"");
  EXPECT_EQ(read_text(dir.path() / "d.md"), "d");
  EXPECT_EQ(run(&create_note_command, R"({"parent":"","name":"e"})").data, "\"e.md\"");
  EXPECT_EQ(run(&write_note_if_missing_command, R"({"path":"f.md","content":"f"})").data, "true");
  EXPECT_EQ(run(&delete_path_command, R"({"path":"d.md"})").data, "null");
  EXPECT_FALSE(fs::exists(dir.path() / "d.md"));
  // A stale epoch is refused before anything is touched.
  auto stale = run(&write_note_command, R"({"path":"g.md","content":"g","expectedEpoch":99})");
  EXPECT_EQ(stale.kind, core::Answer::Kind::error);
  EXPECT_FALSE(fs::exists(dir.path() / "g.md"));
}

// Pipes, sockets and devices someone put in a channel under a note's name, reached through the
// dispatcher on the runtime's workers: every command answers at once, nothing is replaced, the
// listings and the index pass them over, and a worker is never held, so that eight such calls
// at once leave room for a plain one.
class PipesSocketsAndDevices : public NoteCommands {
 protected:
  void SetUp() override {
    NoteCommands::SetUp();
    write_text(dir.path() / "plain.md", "plain");
    ASSERT_TRUE(testing::make_pipe(dir.path() / "pipe.md"));
    ASSERT_TRUE(testing::make_socket(dir.path() / "socket.md"));
    names = {"pipe.md", "socket.md"};
    // A device needs the right to make one; without it that case is left out.
    if (testing::make_endless_device(dir.path() / "device.md")) names.push_back("device.md");
  }

  // The call's answer, waited for with a deadline that only turns a hang into a failure.
  std::future<core::Answer> call(const std::string& name, const std::string& args) {
    static const core::CommandTable table = *core::CommandTable::make(command_rows());
    auto promise = std::make_shared<std::promise<core::Answer>>();
    auto answer = promise->get_future();
    core::dispatch_command(table, app,
                           core::Call{name, core::Body::from_json(*json::parse(args)),
                                      core::Responder([promise](core::Answer a) {
                                        promise->set_value(std::move(a));
                                      })});
    return answer;
  }
  static std::string answered(std::future<core::Answer> answer) {
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "(no answer)";
    return answer.get().data;
  }

  std::vector<std::string> names;
};

TEST_F(PipesSocketsAndDevices, EveryCommandAnswersAtOnceAndChangesNothing) {
  for (const std::string& name : names) {
    const std::string path = (dir.path() / name).string();
    const std::string args = "{\"path\":\"" + name + "\"";
    SCOPED_TRACE(name);
    EXPECT_EQ(answered(call("read_note", args + "}")),
              "Couldn't read the note " + path + ": not a regular file");
    EXPECT_EQ(answered(call("write_note", args + ",\"content\":\"x\",\"expectedHash\":\"" +
                                              base::note_sha256_hex("") + "\"}")),
              "Couldn't check the note before saving " + path + ": not a regular file");
    EXPECT_EQ(answered(call("write_note", args + ",\"content\":\"x\"}")),
              "\u2068" + name + "\u2069 could not be read, so it was not replaced.");
    EXPECT_EQ(answered(call("write_note_if_missing", args + ",\"content\":\"x\"}")), "false");
    EXPECT_EQ(answered(call("note_held", args + "}")), R"({"held":false,"reason":null})");
    EXPECT_EQ(answered(call("read_external_file", "{\"path\":\"" + path + "\"}")),
              "read external file failed: not a regular file");
    EXPECT_FALSE(fs::is_regular_file(dir.path() / name)) << "replaced";
  }
  // The listings show the plain note alone; the index passes the others over.
  const std::string tree = answered(call("list_tree", "{}"));
  EXPECT_NE(tree.find("plain.md"), std::string::npos) << tree;
  const std::string children = answered(call("list_children", R"({"path":""})"));
  EXPECT_NE(children.find("plain.md"), std::string::npos) << children;
  for (const std::string& name : names) {
    EXPECT_EQ(tree.find(name), std::string::npos) << tree;
    EXPECT_EQ(children.find(name), std::string::npos) << children;
  }
  ASSERT_TRUE(index::rebuild(*index_, dir.path()));
  EXPECT_EQ(note_rows("plain.md"), 1);
  for (const std::string& name : names) EXPECT_EQ(note_rows(name), 0) << name;
}

// Eight calls, or one for every worker where there are more: a call that waited on what it opened
// would hold its worker, and the plain call after them would find none.
TEST_F(PipesSocketsAndDevices, CallsForEveryWorkerAtOnceLeaveRoomForAPlainOne) {
  std::vector<std::future<core::Answer>> pending;
  const char* commands[] = {"read_note", "write_note", "list_tree", "read_external_file"};
  const std::size_t calls = std::max<std::size_t>(8, core::Runtime::shared().worker_count());
  for (std::size_t i = 0; i < calls; ++i) {
    const std::string& name = names[i % names.size()];
    std::string command = commands[i % 4];
    std::string args = command == "read_external_file"
                           ? "{\"path\":\"" + (dir.path() / name).string() + "\"}"
                       : command == "write_note"
                           ? "{\"path\":\"" + name + "\",\"content\":\"x\",\"expectedHash\":\"" +
                                 base::note_sha256_hex("") + "\"}"
                           : "{\"path\":\"" + name + "\"}";
    pending.push_back(call(command, args));
  }
  EXPECT_EQ(answered(call("read_note", R"({"path":"plain.md"})")), "\"plain\"");
  for (auto& answer : pending) EXPECT_NE(answered(std::move(answer)), "(no answer)");
}

}  // namespace
}  // namespace tavlen::notes

namespace tavlen::notes {
namespace {

TEST(TreeListing, WholeTreeNestsEveryLevelAndSortsHeldAcrossFolders) {
  tavlen::testing::ScratchFolder dir;
  const fs::path& root = dir.path();
  write_text(root / "z/bad.md", "\xff");
  write_text(root / "a/b/c/n.md", "n");
  write_text(root / "a/b/m.md", "m");
  write_text(root / "a/bad.md", "\xc3");
  write_text(root / "a/b/c/.git/x.md", "x");
  auto tree = list_vault_tree(root);
  EXPECT_EQ(tree.held, (std::vector<std::string>{"a/bad.md", "z/bad.md"}));
  ASSERT_EQ(tree.children->size(), 2u);
  const auto& b = tree.children->at(0).children->at(0);
  EXPECT_EQ(b.path, "a/b");
  ASSERT_EQ(b.children->size(), 2u);
  EXPECT_EQ(b.children->at(0).path, "a/b/c");
  EXPECT_TRUE(b.children->at(0).children_loaded);
  EXPECT_EQ(b.children->at(0).children->size(), 1u);
  EXPECT_EQ(b.children->at(0).children->at(0).id, "a/b/c/n.md");
  EXPECT_EQ(b.children->at(1).path, "a/b/m.md");
  EXPECT_TRUE(tree.children->at(1).children->empty());
}

}  // namespace
}  // namespace tavlen::notes
