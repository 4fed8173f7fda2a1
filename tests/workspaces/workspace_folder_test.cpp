// The workspace-folder rules as one table of cases on real folders, the preparation of a chosen
// folder, the read-back of a recorded one, the folder names the app gives, and the folder lists.
#include "workspaces/workspace_folder.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/log_capture.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"
#include "workspaces/folder_lists.h"

namespace tavlen::workspaces {
namespace {

namespace fs = std::filesystem;
using records::WorkspaceFolderRecord;
using records::WorkspaceKey;

// The tests write this as workspace.json. A .context folder with this mark alone does not make its
// parent a channel's folder.
constexpr const char* kMark = R"({"keptOnThisComputer":true,"name":"Team"})";

// The sentences are compared in full, so a change of wording in the rules has to be made here as
// well.
const char* const kShare = "A network share can't be a workspace's folder. Choose a folder on this computer.";
const char* const kFull = "Choose a folder by its full path.";
const char* const kDots = "A folder's path can't go up with two dots. Choose the folder itself.";
const char* const kTop = "That is the top of a disk. Choose a folder inside it.";
// Two kinds of system folder: the first is refused only itself and may hold a chosen folder, while
// the second is refused with everything below it.
const char* const kSysInside = "That is a system folder. Choose a folder inside it, or one of your own.";
const char* const kSysOwn = "That is a system folder. Choose a folder of your own.";
const char* const kHome = "That is your home folder. Choose a folder inside it.";
const char* const kHoldsHome = "That folder holds your home folder. Choose a folder inside it.";
const char* const kFile = "That is a file, not a folder.";
const char* const kChannel =
    "That is a channel's folder, or inside one. A workspace's folder holds its channels, so choose a folder that is not one.";
const char* const kInsideOther = "That is another workspace's folder, or inside it. Each workspace has a folder of its own.";
const char* const kHoldsOther = "Another workspace's folder is inside that folder. Each workspace has a folder of its own.";

// One folder tree for the whole table, below the scratch folder `s`:
//   home/me                     the home folder
//   file.txt                    a file
//   chan/.context/config.json   a channel, with chan/deep/er inside it
//   ctxfile/.context            a file named .context
//   ctxlink/.context -> chan/.context
//   local/.context/workspace.json (+ desktop.ini): a local workspace's folder, not a channel's
//   local2/.context/{workspace.json, index.sqlite}: more than a mark, so a channel's
//   listed/                     a channel folder named in the recent list only
//   other/                      another workspace's folder; holder/ holds holder/ws, another one
//   to-usr -> /usr
struct Tree {
  testing::ScratchFolder s;
  Tree() {
    fs::create_directories(s / "home/me");
    testing::write_text(s / "file.txt", "x");
    testing::write_text(s / "chan/.context/config.json", "{}");
    fs::create_directories(s / "chan/deep/er");
    testing::write_text(s / "ctxfile/.context", "x");
    fs::create_directories(s / "ctxlink");
    // The link gives ctxlink a .context that is a real folder only once followed, and it must
    // count like a plain one.
    fs::create_directory_symlink(s / "chan/.context", s / "ctxlink/.context");
    testing::write_text(s / "local/.context/workspace.json", kMark);
    testing::write_text(s / "local/.context/desktop.ini", "");
    testing::write_text(s / "local2/.context/workspace.json", kMark);
    testing::write_text(s / "local2/.context/index.sqlite", "");
    fs::create_directories(s / "listed/sub");
    fs::create_directories(s / "other/inner");
    fs::create_directories(s / "holder/ws");
    // Its own path names no system folder, so the rule can catch it only by looking at where the
    // link leads.
    fs::create_directory_symlink("/usr", s / "to-usr");
  }
};

// A path gets the sentence of the first rule it breaks, so moving a rule can change the answer for
// a path that breaks two. Many of these paths don't exist: the Windows ones are judged by their
// text on any platform.
TEST(WorkspaceFolderRules, TheFifteenRulesInOrder) {
  Tree t;
  const fs::path home = t.s / "home/me";
  // listed/ has no .context, so this list is the only thing that makes it a channel.
  const std::vector<std::string> channels{(t.s / "listed").string()};
  const std::vector<std::string> others{(t.s / "other").string(), (t.s / "holder/ws").string()};
  struct Case {
    std::string path;
    const char* refusal;  // null: the folder passes
  };
  const std::string s = t.s.path().string();
  // Names are compared whole: ".." is refused between either kind of slash, but "..." and "..x"
  // pass, as does C:/Windowsfolder. Case is ignored for system folders, so /TMP is caught. "C:"
  // without a slash is not a full path. A missing folder can pass, yet chan/deep/new is refused
  // because a folder above it is a channel's.
  const std::vector<Case> cases{
      {"//server/share/x", kShare},
      {"\\\\server\\share", kShare},
      {"Notes/Work", kFull},
      {"C:", kFull},
      {s + "/home/../x", kDots},
      {s + "/a\\..\\b", kDots},
      {s + "/...", nullptr},
      {s + "/..x", nullptr},
      {"/", kTop},
      {"/Volumes/Backup", kTop},
      {"/volumes", kTop},
      {"/Volumes/Backup/Notes", nullptr},
      {"/home", kSysInside},
      {"/private/tmp", kSysInside},
      {"/TMP", kSysInside},
      {"/private/var/x", nullptr},
      {"/usr/local/notes", kSysOwn},
      {"/etc", kSysOwn},
      {s + "/to-usr/x", kSysOwn},
      {"C:/Windows", kSysOwn},
      {"c:/windows/temp/x", kSysOwn},
      {"D:/Program Files (x86)", kSysOwn},
      {"E:/ProgramData/x", kSysOwn},
      {"C:/Windowsfolder", nullptr},
      {"C:/Program Files Old", nullptr},
      {(home).string(), kHome},
      {(home).string() + "/", kHome},
      {(t.s / "home").string(), kHoldsHome},
      {(home / "Work").string(), nullptr},
      {s + "/file.txt", kFile},
      {s + "/missing/deeper", nullptr},
      {s + "/chan", kChannel},
      {s + "/chan/deep/er", kChannel},
      {s + "/chan/deep/new", kChannel},
      {s + "/ctxfile", kChannel},
      {s + "/ctxlink", kChannel},
      {s + "/local", nullptr},
      {s + "/local/inside", nullptr},
      {s + "/local2", kChannel},
      {s + "/listed", kChannel},
      {s + "/listed/sub", kChannel},
      {s + "/other", kInsideOther},
      {s + "/other/inner", kInsideOther},
      {s + "/holder", kHoldsOther},
  };
  for (const auto& c : cases) {
    auto refusal = check_workspace_folder_choice(c.path, home, channels, others);
    // Both sides are turned into text, with "passes" standing for no refusal, so a failure prints
    // the sentence that came instead.
    EXPECT_EQ(refusal.value_or("passes"), c.refusal ? c.refusal : "passes") << c.path;
  }
  // Without a home folder the two home rules are skipped.
  EXPECT_FALSE(check_workspace_folder_path(home, std::nullopt));
  EXPECT_FALSE(check_workspace_folder_path(t.s / "home", std::nullopt));
}

TEST(WorkspaceFolderRules, InsideAnotherWinsOverHoldingAnother) {
  testing::ScratchFolder s;
  fs::create_directories(s / "a/b/c");
  // The candidate a/b lies in a and holds a/b/c: the inside rule is tested against every folder first.
  auto refusal = check_workspace_folder_choice(s / "a/b", std::nullopt, {},
                                               {(s / "a/b/c").string(), (s / "a").string()});
  // a/b/c is listed first on purpose: a loop that tried both rules on one folder at a time would
  // stop there and answer kHoldsOther.
  EXPECT_EQ(refusal.value_or(""), kInsideOther);
}

TEST(WorkspaceFolderRules, ResolvingKeepsMissingNamesAsTyped) {
  testing::ScratchFolder s;
  fs::create_directories(s / "real");
  fs::create_directory_symlink(s / "real", s / "link");
  // The part that exists is resolved through the link to real, and New/Deeper is added to it
  // unchanged.
  EXPECT_EQ(resolve_folder_path(s / "link/New/Deeper"), fs::canonical(s / "real") / "New/Deeper");
  // Outside Windows this is a relative path, and it must not be joined to the current folder.
  EXPECT_EQ(resolve_folder_path("C:/nowhere"), fs::path("C:/nowhere"));
  // folder_text gives one form for comparing: lower case, forward slashes and no "//?/" in front.
  // It is not a path to open or to show.
  EXPECT_EQ(folder_text("C:\\Program Files\\App"), "c:/program files/app");
  EXPECT_EQ(folder_text("//?/C:/X"), "c:/x");
}

// The blanks, the capitals and the double slash differ from the records on purpose, so each use
// also tests that servers are compared in a cleaned form. A test passes another account to get a
// blank or a foreign key.
WorkspaceKey acme(std::string account = "u1") {
  return {" https://Sync.Example// ", "org1", std::move(account), "Acme"};
}

TEST(PrepareWorkspaceFolder, MakesTheFolderAndPutsTheWorkspacesRecordLast) {
  testing::ScratchFolder s;
  fs::create_directories(s / "work");
  // The first record has the key's server, org and account, so it is replaced and not kept beside
  // the new one: two records go in and two come out, with org2 now first.
  std::vector<WorkspaceFolderRecord> records{
      {"https://sync.example", "org1", "u1", (s / "old").string(), "Old"},
      {"https://sync.example", "org2", "u1", (s / "beta").string(), std::nullopt},
  };
  auto answer = prepare_workspace_folder(records, acme(), (s / "work/Acme").string(), std::nullopt, {}, {});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  EXPECT_EQ((*answer)[0].org_id, "org2");
  const auto& made = (*answer)[1];
  // What is stored loses the blanks and the closing slashes but keeps its capitals; case is
  // ignored only when servers are compared.
  EXPECT_EQ(made.server, "https://Sync.Example");
  // The folder is made before its path is stored, so the record can hold the canonical path.
  EXPECT_EQ(made.path, fs::canonical(s / "work/Acme").string());
  EXPECT_EQ(made.org_name, "Acme");
  EXPECT_TRUE(fs::is_directory(s / "work/Acme"));

  // Choosing the same workspace's folder again (or one inside it) is allowed.
  auto again = prepare_workspace_folder(*answer, acme(), (s / "work/Acme/In").string(), std::nullopt, {}, {});
  ASSERT_TRUE(again) << again.error();
  // The new folder lies inside the one already recorded for this key. That is no clash, because
  // the workspace's own record doesn't count as another's.
  EXPECT_EQ(again->back().path, fs::canonical(s / "work/Acme/In").string());
  EXPECT_EQ(again->size(), 2u);
}

TEST(PrepareWorkspaceFolder, RefusalsChangeNothing) {
  testing::ScratchFolder s;
  struct Case {
    WorkspaceKey key;
    std::string path;
    std::string refusal;
  };
  // A blank name is no reason to refuse. It is used after the table, where the folder is accepted
  // and the name is stored as absent.
  WorkspaceKey blank_org_name = acme();
  blank_org_name.org_name = "   ";
  // A blank account or an empty server leaves the key without an owner. For gone/x the parent is
  // missing, and only the last folder of a path is ever made. The folder b is not on disk either,
  // but org2's record is enough to refuse it.
  const std::vector<Case> cases{
      {acme("   "), (s / "x").string(), "Couldn't tell which workspace this folder is for."},
      {{"", "org1", "u1", std::nullopt}, (s / "x").string(), "Couldn't tell which workspace this folder is for."},
      {acme(), (s / "gone/x").string(),
       "The folder it would go in is not there. Choose a folder that is, or connect the disk."},
      {acme(), (s / "b").string(), kInsideOther},
  };
  std::vector<WorkspaceFolderRecord> records{{"https://sync.example", "org2", "u1", (s / "b").string(), std::nullopt}};
  for (const auto& c : cases) {
    auto answer = prepare_workspace_folder(records, c.key, c.path, std::nullopt, {}, {});
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), c.refusal);
  }
  // Looked at after all the cases, so neither a refused key nor a missing parent may have left a
  // folder behind.
  EXPECT_FALSE(fs::exists(s / "gone"));
  EXPECT_FALSE(fs::exists(s / "x"));
  auto stored = prepare_workspace_folder({}, blank_org_name, (s / "y").string(), std::nullopt, {}, {});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->back().org_name, std::nullopt);
}

TEST(PrepareWorkspaceFolder, AFolderThatCannotBeMadeIsAnIoError) {
  testing::ScratchFolder s;
  const fs::path chosen = s / std::string(300, 'n');  // a name longer than the file system takes
  auto answer = prepare_workspace_folder({}, acme(), chosen.string(), std::nullopt, {}, {});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Couldn't create the workspace's folder " + chosen.string() + ": "))
      << answer.error();
  // 36 is Linux's number for a name that is too long; other systems number that error differently.
  EXPECT_TRUE(answer.error().ends_with("(os error 36)")) << answer.error();
}

// A recorded folder is checked again each time it is read. One that no longer passes is treated as
// if none were recorded, with a warning in the log.
TEST(RecordedWorkspaceFolder, GivesUpAFolderThatNoLongerPassesAndSaysWhy) {
  testing::LogCapture log;
  testing::ScratchFolder s;
  fs::create_directories(s / "me");
  // The first record has the same org and account but another server, so it must be skipped
  // although it comes first.
  std::vector<WorkspaceFolderRecord> records{
      {"https://other.example", "org1", "u1", "/elsewhere", std::nullopt},
      {"https://SYNC.example/", "org1", "u1", (s / "me").string(), "Acme"},
  };
  EXPECT_EQ(recorded_workspace_folder(records, acme(), std::nullopt), (s / "me").string());
  // A blank account finds nothing, and neither does an account with no record of its own.
  EXPECT_EQ(recorded_workspace_folder(records, acme("  "), std::nullopt), std::nullopt);
  EXPECT_EQ(recorded_workspace_folder(records, acme("u2"), std::nullopt), std::nullopt);
  // The home folder has become the recorded folder.
  EXPECT_EQ(recorded_workspace_folder(records, acme(), s / "me"), std::nullopt);
  bool warned = false;
  // The text is searched for inside each line, so whatever the log puts around it doesn't matter.
  for (const auto& line : log.lines()) {
    warned |= line.find("[workspace folder] the recorded folder is not used (That is your home folder. Choose a "
                        "folder inside it.); the workspace is asked again") != std::string::npos;
  }
  EXPECT_TRUE(warned);
  // Lists the folders of the records that don't match the key. The matching one is left out
  // despite its different spelling of the server.
  EXPECT_EQ(other_workspace_folders(records, acme()), std::vector<std::string>{"/elsewhere"});
}

TEST(WorkspaceFolderQuestions, InsideAndRoots) {
  testing::ScratchFolder s;
  fs::create_directories(s / "ws/chan/deeper");
  std::vector<WorkspaceFolderRecord> records{{"s", "o", "u", (s / "ws").string(), std::nullopt},
                                             {"s", "o2", "u", (s / "named").string(), "Beta"}};
  // Only a folder directly inside a recorded one counts here, so ws/chan does and ws/chan/deeper
  // does not.
  EXPECT_TRUE(in_recorded_workspace_folder(s / "ws/chan", records));
  EXPECT_FALSE(in_recorded_workspace_folder(s / "ws/chan/deeper", records));
  // A folder counts as within itself, but "w" and "ws" are different folders although one name
  // begins the other.
  EXPECT_TRUE(is_within_folder(s / "ws", s / "ws"));
  EXPECT_FALSE(is_within_folder(s / "w", s / "ws"));
  // The given folders come first and the recorded ones after them. The repeated "/a" stays, so a
  // caller can't rely on the list being free of duplicates.
  EXPECT_EQ(channel_root_folders(std::nullopt, {"/a", "/a"}, {records[0]}),
            (std::vector<std::string>{"/a", "/a", (s / "ws").string()}));
}

TEST(FolderNameFor, Cases) {
  // The limit is 255 bytes, not characters. 300 letters are cut to 255. 254 letters and an é,
  // which takes two bytes, make 256; cutting at 255 would split the é, so it is dropped whole and
  // 254 remain.
  const std::string long_name(300, 'a');
  const std::string almost(254, 'b');
  struct Case {
    std::string display;
    std::string folder;
  };
  // Names with nothing usable left become "Vault". Separators and tabs turn into dashes, and
  // direction marks are removed, but a zero-width space stays. Windows device names get " vault"
  // before the first dot: "con .txt" keeps its own blank and so has two. Only the whole name
  // counts, so "console" and "com10" are left alone.
  const std::vector<Case> cases{
      {"", "Vault"},
      {"...", "Vault"},
      {" . ", "Vault"},
      {"\u202E\u2066", "Vault"},
      {"a/b:c", "a-b-c"},
      {"tab\there", "tab-here"},
      {"no\u00A0break", "no\u00A0break"},
      {"Q3 \u202Ereport", "Q3 report"},
      {"zero\u200Bwidth", "zero\u200Bwidth"},
      {"CON", "CON vault"},
      {"lpt1.txt", "lpt1 vault.txt"},
      {"com\u00B9", "com\u00B9 vault"},
      {"con..", "con vault"},
      {"con .txt", "con  vault.txt"},
      {"console", "console"},
      {"com10", "com10"},
      {"nul.notes", "nul vault.notes"},
      {long_name, std::string(255, 'a')},
      {almost + "\u00E9", almost},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_name_for(c.display), c.folder) << c.display;
}

TEST(NamedByApp, Cases) {
  struct Case {
    const char* folder;
    const char* display;
    bool named;
  };
  // The folder must be the name made from the display name, then perhaps " (guest)", then perhaps
  // a blank and a number from 2 to 999. So 1, 1000, "02" and "+2" fail, as does a second blank. A
  // blank display name matches nothing, not even "Vault", which folder_name_for would give for it.
  const Case cases[] = {
      {"Acme", "Acme", true},        {"Acme 2", "Acme", true},         {"Acme 999", "Acme", true},
      {"Acme (guest)", "Acme", true}, {"Acme (guest) 3", "Acme", true}, {"Acme 1", "Acme", false},
      {"Acme 02", "Acme", false},    {"Acme 1000", "Acme", false},     {"Acme  2", "Acme", false},
      {"acme", "Acme", false},       {"Acme", "  ", false},            {"Vault", "", false},
      {"a-b", "a/b", true},          {"Acme +2", "Acme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(named_by_app(c.folder, c.display), c.named) << c.folder << " / " << c.display;
}

TEST(FindCaseTwin, PassesOverTheFolderItself) {
  testing::ScratchFolder s;
  fs::create_directories(s / "acme");
  // acme equals the wanted "Acme" when case is ignored, but it is the folder being renamed, so it
  // is not reported.
  EXPECT_EQ(find_case_twin(s.path(), "acme", "Acme"), std::nullopt);
  // Makes a second folder only where the file system keeps letter case apart.
  fs::create_directories(s / "ACME");
  EXPECT_EQ(find_case_twin(s.path(), "acme", "Acme"), "ACME");
  // A parent that can't be listed gives no twin.
  EXPECT_EQ(find_case_twin(s / "missing", "acme", "Acme"), std::nullopt);
  fs::create_directories(s / "Stra\u00DFe");
  // The comparison folds ß to "ss", which lower-casing alone would not do, and the answer is the
  // name as it is on disk.
  EXPECT_EQ(find_case_twin(s.path(), "acme", "STRASSE"), "Stra\u00DFe");
}

TEST(FolderLists, CompareWholeComponentsOfCanonicalFolders) {
  testing::ScratchFolder s;
  fs::create_directories(s / "Work");
  fs::create_directories(s / "Workshop/x");
  const auto canonical = fs::canonical(s / "Work");
  EXPECT_TRUE(is_one_of_folders({s / "Work"}, canonical));
  // The folder doesn't exist, so there is nothing to resolve, and the closing slash still must not
  // matter.
  EXPECT_TRUE(is_one_of_folders({"/gone/folder/"}, "/gone/folder"));
  EXPECT_FALSE(is_one_of_folders({}, canonical));
  // A listed folder counts as inside itself. Workshop/x does not count as inside Work, because
  // names are compared whole.
  EXPECT_TRUE(is_inside_any_folder({s / "Work"}, canonical));
  EXPECT_FALSE(is_inside_any_folder({s / "Work"}, fs::canonical(s / "Workshop/x")));
  // Letter case counts here, unlike in the check for system folders.
  EXPECT_FALSE(is_one_of_folders({s / "work"}, canonical));
  // The texts are already in the form folder_text gives, with small letters and forward slashes.
  // The drive letter doesn't matter.
  for (const char* text : {"c:/windows", "d:/program files (x86)/app", "e:/programdata"}) {
    EXPECT_TRUE(in_windows_system_folder(text)) << text;
  }
  // The system folder's name must be whole and directly below a drive, so windows.old,
  // users/windows and a path without a drive don't count.
  for (const char* text : {"c:/windows.old", "c:/program files2", "c:/users/windows", "/windows"}) {
    EXPECT_FALSE(in_windows_system_folder(text)) << text;
  }
}

}  // namespace
}  // namespace tavlen::workspaces
