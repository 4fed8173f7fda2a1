/*
 * Renames a workspace's folder and keeps the folder, its settings record and the journal in step.
 * Under the settings write lock the body checks the request first, then writes the journal, closes
 * the channels inside, moves the folder, saves the record and removes the journal. If the save
 * fails the folder is moved back; if that fails too, the journal stays for the replay at the next
 * load. A refusal is answered as an ordinary result with a message, a failure as an error.
 */
#include "workspaces/rename_workspace_folder.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include "base/unicode_text.h"
#include "core/args.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/utf8.h"
#include "records/vault_answers.h"
#include "workspaces/channel_folder_names.h"
#include "workspaces/rename_journal.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_folder_records.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::workspaces {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRenameLogTarget = "desktop_lib::commands";

// A function-local static is set up at its first use, so an install made during start-up can't
// come too early. The release store and acquire load let a thread that sees the pointer also see
// what was written before it was installed.
std::atomic<CloseChannelsInFolder>& installed_closer() {
  static std::atomic<CloseChannelsInFolder> close{nullptr};
  return close;
}

std::atomic<RenameStepSeam>& installed_seam() {
  static std::atomic<RenameStepSeam> seam{nullptr};
  return seam;
}

// A number stands for the code just above its call, so a step that returns early reports nothing.
void step_done(int step) {
  if (const RenameStepSeam seam = installed_seam().load(std::memory_order_acquire)) seam(step);
}

// `kind` starts as failed, so an outcome that was not filled in is answered as an error and not as
// a success.
struct Outcome {
  enum class Kind { renamed, unchanged, refused, failed };
  Kind kind = Kind::failed;
  std::string path;     // the new path after a rename, else the recorded folder ("" when none)
  std::string message;  // the refusal or failure
};

Outcome refused(const std::string& current, std::string message) {
  return {Outcome::Kind::refused, current, std::move(message)};
}

std::string already_there(std::string_view name) {
  return "There is already a folder called " + std::string(name) + " beside it.";
}

// A case-only rename replaces its target only when the target is the folder itself (a file system
// that ignores case); anything else there, even a folder made meanwhile, is never replaced.
std::expected<void, platform::RenameError> move_folder(const fs::path& from, const fs::path& to, bool case_only) {
  if (case_only) {
    std::error_code error;
    // Where case matters, "Team" and "team" are separate entries: this test is false or reports an
    // error, and the move falls through to the one that refuses to replace.
    if (fs::equivalent(from, to, error) && !error) {
      fs::rename(from, to, error);
      if (!error) return {};
      return std::unexpected(platform::RenameError{platform::RenameFailure::Other, error.message()});
    }
  }
  return platform::rename_no_replace(from, to);
}

std::expected<void, std::string> save_renamed_workspace_folder(core::Managed& app, const records::WorkspaceKey& key,
                                                               const fs::path& from, const fs::path& to) {
  // Read again here and not taken from the copy at the start of the body, so the record is changed
  // in the latest cached settings.
  core::AppConfig config = core::read_app_config(app.state.settings);
  rename_workspace_folder_record(config, key, from, to);
  return core::save_app_config(app.state.settings, config);
}

// The caller must hold `config_write_lock`: settings are read, changed and saved here, and two
// runs at once could lose a change or collide over the one journal. Up to the journal write the
// body leaves the disk as it was, so a refusal there has nothing to undo.
Outcome rename_body(core::Managed& app, const records::WorkspaceKey& key, const std::string& new_name) {
  // Reports that the caller has taken the lock.
  step_done(2);
  const core::AppConfig config = core::read_app_config(app.state.settings);
  step_done(3);
  std::optional<fs::path> home;
  // A home folder that can't be found is no failure; the path checks then leave out their tests
  // against it.
  if (auto found = platform::home_folder()) home = std::move(*found);
  step_done(4);
  // None also when a recorded path no longer passes the path checks, so a bad record is refused
  // like an absent one.
  const std::optional<std::string> recorded = recorded_workspace_folder(config.workspace_folders, key, home);
  const fs::path current = recorded ? fs::path(*recorded) : fs::path();
  const std::optional<fs::path> current_parent = recorded ? path_parent(current) : std::nullopt;
  // Joining with an absolute name drops the parent: "/a/Team" renamed to "/b/x" gives "/b/x",
  // whose parent "/b" then fails the comparison with "/a" below.
  const fs::path target = current_parent ? *current_parent / new_name : fs::path(new_name);
  std::vector<std::string> channel_folders;
  for (const auto& row : config.recent_vaults) channel_folders.push_back(row.path);
  step_done(5);
  auto settings_file = app.state.settings.folder.locate();
  // Comes before the refusals, so a settings folder that can't be located is answered as an error
  // even when no folder is recorded.
  if (!settings_file) return {Outcome::Kind::failed, "", std::move(settings_file.error())};
  const fs::path journal_path = settings_file->parent_path() / kRenameJournalFileName;
  step_done(6);
  if (!recorded_workspace_folder(config.workspace_folders, key, home)) {
    return refused("", "This folder is not the one recorded for the workspace on this computer.");
  }
  const std::string& shown = *recorded;
  step_done(7);
  // Links are not followed: renaming a link would leave the folder behind it with its old name.
  if (auto kind = platform::entry_kind(current, false); !kind || *kind != platform::EntryKind::Folder) {
    return refused(shown, "The workspace's folder is not there as a folder, so it was not renamed.");
  }
  step_done(8);
  std::string display_name;
  // The first matching record decides. One without a name leaves this empty, and `named_by_app`
  // then says no.
  for (const auto& record : config.workspace_folders) {
    if (!workspace_key_matches(key, record)) continue;
    display_name = record.org_name.value_or("");
    break;
  }
  const std::optional<fs::path> old_name = path_file_name(current);
  // For a workspace called "Team", the folders "Team", "Team 2" and "Team (guest)" go on, while
  // "Team files" is refused as somebody's own choice of name.
  if (!old_name || !platform::is_valid_utf8(old_name->native()) || !named_by_app(old_name->native(), display_name)) {
    return refused(shown, "This folder was not named by the app, so it is not renamed here.");
  }
  step_done(9);
  if (!current_parent) return refused(shown, "The workspace's folder has no place to be renamed in.");
  step_done(10);
  // A "\" separates names on Windows computers, which share these folders: it moves, too.
  const std::optional<fs::path> target_parent = path_parent(target);
  // Comparing parents catches a name with a "/" in it: "sub/x" beside "/a/Team" has the parent
  // "/a/sub", not "/a".
  if (!target_parent || !same_path(*target_parent, *current_parent) || new_name.find('\\') != std::string::npos) {
    return refused(shown, "A workspace's folder is renamed where it is, never moved.");
  }
  step_done(11);
  const std::optional<fs::path> target_name = path_file_name(target);
  if (!target_name || !platform::is_valid_utf8(target_name->native())) {
    return refused(shown, "That is not a name a folder can have.");
  }
  const std::string& new_text = target_name->native();
  step_done(12);
  // Comes before the name rules, so asking for the present name is answered as unchanged even if
  // that name would fail them.
  if (new_text == old_name->native()) return {Outcome::Kind::unchanged, shown, {}};
  step_done(13);
  // System calls end a path at a zero byte, so the rename would act on a shortened name.
  if (new_text.find('\0') != std::string::npos || new_name.find('\0') != std::string::npos) {
    return refused(shown, "A folder's name can't hold that character.");
  }
  step_done(14);
  if (auto bad = check_channel_folder_name(new_text)) return refused(shown, std::move(*bad));
  step_done(15);
  // This workspace's own record is left out. On a file system that ignores case, the target of a
  // case-only rename can resolve to the current folder and would otherwise clash with itself.
  if (auto bad = check_workspace_folder_choice(target, home, channel_folders,
                                               other_workspace_folders(config.workspace_folders, key))) {
    return refused(shown, std::move(*bad));
  }
  step_done(16);
  // The folder's own entry is skipped, so "Team" to "team" goes on unless a third entry such as
  // "TEAM" is there. A parent that can't be listed gives none as well, which leaves the exact name
  // to the checks that follow.
  if (auto twin = find_case_twin(*current_parent, old_name->native(), new_text)) {
    if (*twin == new_text) return refused(shown, already_there(new_text));
    return refused(shown, "There is already a folder called " + *twin +
                              " beside it, and a folder's name is the same in any case.");
  }
  step_done(17);
  const bool case_only =
      base::fold_name_key(new_text) == base::fold_name_key(platform::lossy_utf8(old_name->native()));
  step_done(18);
  // Where case is ignored, the target of a case-only rename is there already, being the folder
  // itself, so this look would refuse it.
  if (!case_only && something_at(target, false)) return refused(shown, already_there(new_text));
  step_done(19);
  // Writing over a journal left behind would lose the only note of that earlier rename.
  if (something_at(journal_path, true)) {
    return refused(shown, "An earlier rename has not been settled yet. Restart the app, then try again.");
  }
  step_done(20);
  // Has to succeed before the move. A stop after a move without a journal would leave the record
  // naming a folder that is gone, with nothing to point to the new one.
  if (auto written = write_rename_journal(journal_path, key, current, target); !written) {
    return refused(shown, "The rename could not be prepared (" + written.error() + "), so nothing was changed.");
  }
  step_done(21);
  // Channels are found by the old path, so this runs before the move. A move that fails afterwards
  // does not register them again here.
  if (const CloseChannelsInFolder close = installed_closer().load(std::memory_order_acquire)) close(app, current);
  step_done(22);
  // Something may have appeared at the target since it was looked at; the move reports this as
  // Exists, and the answer is the same as for the earlier look.
  if (auto moved = move_folder(current, target, case_only); !moved) {
    remove_rename_journal(journal_path);
    if (moved.error().kind == platform::RenameFailure::Exists) return refused(shown, already_there(new_text));
    return refused(shown, "The folder could not be renamed (" + moved.error().message + "), so it keeps its name.");
  }
  step_done(23);
  auto saved = save_renamed_workspace_folder(app, key, current, target);
  step_done(24);
  if (!saved) {
    // The journal is removed only once the folder is back, because until then the record and the
    // disk disagree.
    auto back = move_folder(target, current, case_only);
    step_done(25);
    if (back) {
      remove_rename_journal(journal_path);
      return refused(shown, "The folder was not renamed: the settings could not be saved (" + saved.error() + ").");
    }
    // The journal stays: the folder under its new name with a record of the old one is the state
    // the replay settles.
    return {Outcome::Kind::failed, shown,
            "The folder was renamed to " + platform::path_text_lossy(target) + " but the settings could not be saved (" +
                saved.error() + "), and it could not be put back (" + back.error().message +
                "). Nothing is lost. The next time the app starts it checks that the new name is a folder, the old "
                "name is gone and the record still names the old one, and then points the record at the new name."};
  }
  // A stop just before this line does no harm: the record names the new path, so the replay only
  // drops the journal.
  remove_rename_journal(journal_path);
  core::log_info(kRenameLogTarget, "[workspace folder] renamed the workspace's folder to follow its name");
  step_done(26);
  return {Outcome::Kind::renamed, platform::path_text_lossy(target), {}};
}

}  // namespace

void install_channel_closer(CloseChannelsInFolder close) {
  installed_closer().store(close, std::memory_order_release);
}

void install_rename_step_seam(RenameStepSeam seam) { installed_seam().store(seam, std::memory_order_release); }

void rename_workspace_folder_command(core::Call call, core::Managed& app) {
  auto key = core::arg<records::WorkspaceKey>(call, "key");
  if (!key) return call.responder.error(std::move(key.error()));
  auto new_name = core::arg<std::string>(call, "newName");
  if (!new_name) return call.responder.error(std::move(new_name.error()));
  step_done(1);
  // Declared outside the block so that the lock is released before the answer is sent.
  Outcome outcome;
  {
    std::lock_guard change(app.state.settings.config_write_lock);
    outcome = rename_body(app, *key, *new_name);
  }
  switch (outcome.kind) {
    case Outcome::Kind::failed:
      return call.responder.error(std::move(outcome.message));
    case Outcome::Kind::renamed:
      return call.responder.json(records::answer_folder_rename({true, std::move(outcome.path), std::nullopt}));
    case Outcome::Kind::unchanged:
      return call.responder.json(records::answer_folder_rename({false, std::move(outcome.path), std::nullopt}));
    case Outcome::Kind::refused:
      return call.responder.json(records::answer_folder_rename({false, std::move(outcome.path), std::move(outcome.message)}));
  }
}

}  // namespace tavlen::workspaces
