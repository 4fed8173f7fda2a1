/*
 * Runs save_file, pick_files and pick_folder with scripted dialogs in place of real ones. A test
 * sets the place a dialog will hand back, or leaves it unset for a cancelled dialog, then makes
 * the call. It checks the answer and also what the script recorded being asked, so the script must
 * be installed before the first call.
 */
#include "notes/file_dialogs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/command_call.h"
#include "support/scratch_folder.h"
#include "support/scripted_dialogs.h"

namespace tavlen::notes {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

// The prefix keeps a refusal from passing for a JSON answer with the same text.
std::string answered(core::Managed& app, const char* name, std::string_view args) {
  const core::Answer answer = call_command(app, name, args);
  return (answer.kind == core::Answer::Kind::error ? "error: " : "") + answer.data;
}

TEST(FileDialogsTest, CancelledDialogsAnswerNullAndChosenPlacesTheirPaths) {
  core::Managed app;
  testing::ScriptedDialogsInstalled dialogs;
  // Nothing is scripted yet, which stands for the user cancelling.
  for (const char* name : {"save_file", "pick_files", "pick_folder"}) {
    EXPECT_EQ(answered(app, name, R"({"defaultName":"a.md"})"), "null") << name;
  }
  dialogs->saved = fs::path("/tmp/Weekly review.md");
  dialogs->folder = fs::path("/tmp/chosen");
  // The middle place has no path and is dropped from the answer, while the other two keep the
  // order they were picked in.
  dialogs->files = std::vector<platform::DialogPlace>{fs::path("/b/2.md"), std::unexpected(std::string("no path")),
                                                       fs::path("/a/1.md")};
  EXPECT_EQ(answered(app, "save_file", R"({"defaultName":"Weekly review.md"})"), R"("/tmp/Weekly review.md")");
  EXPECT_EQ(dialogs->asked_name, "Weekly review.md");
  EXPECT_EQ(answered(app, "pick_files", "{}"), R"(["/b/2.md","/a/1.md"])");
  EXPECT_EQ(answered(app, "pick_folder", "{}"), R"("/tmp/chosen")");

  // With a single place there is nothing left to answer once it has no path, so these two commands
  // answer an error instead of dropping it.
  dialogs->saved = std::unexpected(std::string("not a local file"));
  dialogs->folder = std::unexpected(std::string("not a local folder"));
  EXPECT_EQ(answered(app, "save_file", R"({"defaultName":"x"})"), "error: invalid path: not a local file");
  EXPECT_EQ(answered(app, "pick_folder", R"({"start":null})"), "error: invalid folder: not a local folder");
  const int shown = dialogs->shown;
  EXPECT_EQ(answered(app, "save_file", "{}").rfind("error: invalid args `defaultName` for command `save_file`", 0), 0u);
  EXPECT_EQ(dialogs->shown, shown);  // refused before any dialog
}

TEST(FileDialogsTest, TheFolderDialogStartsOnlyInAFolderThatIsThere) {
  core::Managed app;
  testing::ScriptedDialogsInstalled dialogs;
  testing::ScratchFolder dir;
  fs::create_directories(dir / "real");
  std::ofstream(dir / "file") << "x";
  fs::create_directory_symlink(dir / "real", dir / "link");
  struct Case {
    fs::path start;
    bool used;
  } cases[] = {{dir / "real", true}, {dir / "link", true}, {dir / "file", false}, {dir / "gone", false}};
  // The link is passed on as given, not resolved. The refused starts come last on purpose:
  // asked_start then still holds the link, so finding it empty shows that the dialog was asked
  // again, without a start.
  for (const auto& c : cases) {
    answered(app, "pick_folder", R"({"start":")" + c.start.string() + R"("})");
    EXPECT_EQ(dialogs->asked_start, c.used ? std::optional(c.start) : std::nullopt) << c.start;
  }
}

}  // namespace
}  // namespace tavlen::notes
