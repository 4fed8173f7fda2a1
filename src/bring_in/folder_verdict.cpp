/*
 * Decides whether an outside folder may become a channel's folder. `check_bring_in_folder` gathers
 * the known channel folders and hands them to `bring_in_verdict`, which tests the path and its
 * ancestors first, then the folder's own `.context`, and only then walks the whole tree for the
 * census. What the walk finds is merged with the known channels before it is judged, and the size
 * limits come after that. Each refusal returns at once through `folder_check_entry`, so later
 * steps can rely on what earlier ones have ruled out.
 */
#include "bring_in/folder_verdict.h"

#include <algorithm>

#include "base/whole_file.h"
#include "bring_in/channel_records.h"
#include "bring_in/leftover_records.h"
#include "bring_in/path_forms.h"
#include "bring_in/system_folders.h"
#include "health/sync_services.h"
#include "json/reader.h"
#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/ownership.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "vaults/channel_folder_guards.h"
#include "vaults/open_vault.h"

namespace tavlen::bring_in {

namespace {

constexpr const char* kUnreadableRecord = "Its channel record cannot be read.";

// Steps on the folder's own `.context`: none to go on to the census, or the answer.
std::optional<BringInCheck> judge_own_context(const std::filesystem::path& f,
                                              const std::optional<std::filesystem::path>& home,
                                              const std::optional<std::string>& accept_vault) {
  const std::filesystem::path context = f / ".context";
  auto kind = platform::entry_kind(context, false);
  // Nothing there, or nothing that can be looked at: as if absent.
  if (!kind || *kind == platform::EntryKind::Missing) return std::nullopt;
  if (!is_app_context(context)) {
    return folder_check_entry(f, "It has a folder named .context that this app did not make, and the "
                                 "app keeps its own files there.");
  }
  auto text = base::read_whole_file(context / "config.json");
  if (!text) {
    // A `.context` without a config.json records no channel, so the check goes on. Any other read
    // failure refuses, because the record might name a synced channel.
    if (text.error().kind == base::FileReadFailure::Kind::missing) return std::nullopt;
    return folder_check_entry(f, kUnreadableRecord);
  }
  if (!platform::is_valid_utf8(*text)) return folder_check_entry(f, kUnreadableRecord);
  auto record = json::parse(*text);
  if (!record) return folder_check_entry(f, kUnreadableRecord);
  const json::Value* id_value = record->find("serverVaultId");
  auto id = id_value ? id_value->as_string() : std::nullopt;
  // A record whose id is absent, not a string or empty is not that of a synced channel, and the
  // folder goes on to the census.
  if (!id || id->empty()) return std::nullopt;
  // The folder already belongs to the very channel it is meant for, so it is accepted here without
  // a walk. Such an answer has no census and no ceiling; callers must not take a missing refusal
  // to mean that a census is present.
  if (accept_vault && *accept_vault == *id) {
    BringInCheck accepted;
    accepted.path = plain_path(f);
    accepted.sync_tool = health::detect_obsidian_or_git(f, home);
    return accepted;
  }
  return folder_check_entry(f, "It is already the folder of a synced channel.");
}

}  // namespace

BringInCheck folder_check_entry(const std::filesystem::path& path, std::string refusal) {
  BringInCheck check;
  check.path = plain_path(path);
  check.refusal = std::move(refusal);
  return check;
}

std::vector<std::string> collect_bring_in_listing(const std::vector<std::filesystem::path>& known) {
  std::vector<std::string> out;
  out.reserve(known.size());
  for (const auto& folder : known) out.push_back(canonical_plain_path(folder));
  return out;
}

BringInCheck bring_in_verdict(const std::filesystem::path& folder,
                              const std::optional<std::filesystem::path>& vaults_root,
                              const std::optional<std::filesystem::path>& home,
                              const std::vector<std::filesystem::path>& known,
                              const std::optional<std::string>& accept_vault,
                              const BringInCeiling& ceiling, const notes::FileTypeList* list) {
  auto kind = platform::entry_kind(folder, true);
  // A relative path gets the same sentence as a missing folder. The answer carries the path as
  // passed, because the canonical form is only worked out below.
  if (!folder.is_absolute() || !kind || *kind != platform::EntryKind::Folder) {
    return folder_check_entry(folder, "There is no folder there.");
  }
  const std::filesystem::path f = canonical_or_given(folder);
  // This also guarantees that the climb through the ancestors further down starts at a real
  // parent.
  if (!has_parent(f)) return folder_check_entry(f, "It is the top of a disk.");

  std::vector<std::filesystem::path> channels;  // known synced channels' folders, F left out
  std::vector<std::filesystem::path> outside;   // those neither F nor inside it
  for (const auto& entry : known) {
    std::filesystem::path c = canonical_or_given(entry);
    // The folder's own entry is left out, or a folder already in the list would be refused for
    // clashing with itself.
    if (same_components(c, f) || !holds_synced_channel(c)) continue;
    // Channels inside the folder are kept from the nesting guard, so that they can be named later
    // together with what the walk finds. The copy must come before `c` is moved on the next line.
    if (!is_within(c, f)) outside.push_back(c);
    channels.push_back(std::move(c));
  }
  if (auto refused = vaults::refuse_nested_channels(f, vaults_root, home, outside)) {
    return folder_check_entry(f, std::move(*refused));
  }
  // This finds channels that are missing from the known list. For /a/b/c it looks in /a/b, /a and
  // then /; the top is tested before the loop ends.
  for (std::filesystem::path up = f.parent_path();; up = up.parent_path()) {
    if (holds_channel_record(up / ".context")) {
      return folder_check_entry(f, "It is inside another channel's folder.");
    }
    if (!has_parent(up)) break;
  }
  if (auto refused = refuse_own_computer_folder(f, home)) return folder_check_entry(f, std::move(*refused));
  if (auto refused = refuse_system_folder(f, system_folders())) return folder_check_entry(f, std::move(*refused));
  if (auto refused = refuse_other_users_folder(f, platform::effective_user())) {
    return folder_check_entry(f, std::move(*refused));
  }
  // Opened only to see whether it can be. It must come before the look at `.context`, where a
  // failure to look counts as nothing being there.
  if (!platform::open_folder(f)) {
    return folder_check_entry(f, "It cannot be read. Check that this app is allowed to open it.");
  }
  if (auto answered = judge_own_context(f, home, accept_vault)) return std::move(*answered);

  auto walked = census_walk(f, ceiling.entries, true, list);
  if (!walked) return folder_check_entry(f, std::move(walked.error()));

  std::vector<records::InTheWay> in_the_way = std::move(walked->found);
  const std::vector<std::string> listing = collect_bring_in_listing(known);
  for (auto& entry : in_the_way) {
    if (entry.live) continue;
    const std::filesystem::path at(entry.path);
    // A leftover is raised to a live channel when it is a known folder and has an index. The
    // listing is made from all of `known`, so folders that were dropped above for not being synced
    // channels still count here.
    if (std::find(listing.begin(), listing.end(), canonical_plain_path(at)) != listing.end() &&
        has_sqlite_index(at)) {
      entry.live = true;
    }
  }
  // Known synced channels inside the folder that the walk did not report are added as live ones.
  // `channels` also holds those outside, hence the test.
  for (const auto& c : channels) {
    if (!is_within(c, f)) continue;
    std::string text = plain_path(c);
    bool listed = std::any_of(in_the_way.begin(), in_the_way.end(),
                              [&](const auto& e) { return e.path == text; });
    if (!listed) in_the_way.push_back({std::move(text), true});
  }
  if (!in_the_way.empty()) {
    std::stable_sort(in_the_way.begin(), in_the_way.end(),
                     [](const auto& a, const auto& b) { return a.path < b.path; });
    // The message is built while the list is still here; the next line moves it into the answer.
    BringInCheck refused = folder_check_entry(f, found_inside_message(in_the_way));
    refused.in_the_way = std::move(in_the_way);
    return refused;
  }

  const FolderCensus& census = walked->census;
  std::optional<std::string> notice;
  // At most one limit is reported, and the notes go first. With the default ceiling 5,000 notes
  // pass, while 5,001 give the notice and the bytes are not compared.
  if (census.notes > ceiling.notes) {
    notice = "It holds " + format_count(census.notes) + " notes. Up to " + format_count(ceiling.notes) +
             " can be brought in at once for now.";
  } else if (census.bytes > ceiling.bytes) {
    notice = "Its notes, pictures and PDFs come to " + format_size(census.bytes) + ". Up to " +
             format_size(ceiling.bytes) + " can be brought in at once for now.";
  }
  // The same sentence is a refusal for a new channel but only a remark beside the census when the
  // folder is meant for an existing one.
  if (notice && !accept_vault) return folder_check_entry(f, std::move(*notice));

  BringInCheck judged;
  judged.path = plain_path(f);
  // `census` refers to the value moved here, so it must not be read after this line.
  judged.census = std::move(walked->census);
  judged.ceiling = std::move(notice);
  judged.sync_tool = health::detect_obsidian_or_git(f, home);
  return judged;
}

BringInCheck check_bring_in_folder(const BringInInputs& inputs) {
  if (!inputs.app_folders.empty()) {
    if (auto refused = vaults::refuse_app_folder(vaults::guard_path_forms(inputs.folder), inputs.app_folders)) {
      return folder_check_entry(inputs.folder, std::move(*refused));
    }
  }
  std::vector<std::filesystem::path> known;
  for (const auto& recent : inputs.settings.recent_vaults) known.emplace_back(recent.path);
  known.insert(known.end(), inputs.known.begin(), inputs.known.end());
  std::optional<std::string> workspace =
      vaults::refuse_workspace_folder(inputs.folder, vaults::recorded_workspace_folders(inputs.settings));
  BringInCheck check = bring_in_verdict(inputs.folder, inputs.vaults_root, inputs.home, known,
                                        inputs.accept_vault, BringInCeiling{},
                                        inputs.list ? &*inputs.list : nullptr);
  // An earlier refusal wins over the workspace one. When this one is set, the answer keeps the
  // census it was given, so a refusal and a census can stand side by side.
  if (!check.refusal && workspace) check.refusal = std::move(workspace);
  return check;
}

}  // namespace tavlen::bring_in
