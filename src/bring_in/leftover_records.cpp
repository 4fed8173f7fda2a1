/*
 * Words the refusal for channels and leftovers found inside a folder, and judges whether a folder
 * may be cleared of leftovers. The message is made from one list that is split by its `live` flag.
 * The judgement goes from the known channels to the ancestors' records and ends with the
 * computer's own folders, stopping at the first reason found.
 */
#include "bring_in/leftover_records.h"

#include <algorithm>
#include <filesystem>

#include "bring_in/channel_records.h"
#include "bring_in/path_forms.h"
#include "vaults/channel_folder_guards.h"

namespace tavlen::bring_in {

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::string join_leftover_names(const std::vector<records::InTheWay>& found, bool live) {
  std::vector<std::string> names;
  for (const auto& entry : found) {
    if (entry.live == live) names.push_back(entry.path);
  }
  return joined(names);
}

std::string found_inside_message(const std::vector<records::InTheWay>& found) {
  std::vector<std::string> lines;
  // Each sentence is added only if an entry of its kind exists, so none is written with an empty
  // list of names.
  auto any = [&](bool live) {
    return std::any_of(found.begin(), found.end(), [&](const auto& e) { return e.live == live; });
  };
  if (any(true)) lines.push_back("Another channel's folder is inside it: " + join_leftover_names(found, true) + ".");
  if (any(false)) {
    lines.push_back("Files left behind by a channel are inside it: " + join_leftover_names(found, false) + ".");
  }
  std::vector<std::string> unreadable;
  for (const auto& entry : found) {
    // A live folder with an unreadable record is named twice, here and in the first sentence. With
    // such a folder /n/a and a leftover /n/b the message has three sentences.
    if (entry.live && channel_record_unreadable(std::filesystem::path(entry.path))) {
      unreadable.push_back(entry.path);
    }
  }
  if (!unreadable.empty()) {
    lines.push_back("The record in " + joined(unreadable) + " cannot be read, so the folder is kept.");
  }
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

std::vector<std::filesystem::path> synced_channels_outside(const std::filesystem::path& folder,
                                                           const std::vector<std::filesystem::path>& known) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : known) {
    std::filesystem::path canonical = canonical_or_given(entry);
    // `folder` is compared as given, so the caller must pass it in canonical form. The path test
    // comes first and spares the look into folders that are left out anyway.
    if (is_within(canonical, folder)) continue;
    if (holds_synced_channel(canonical)) out.push_back(std::move(canonical));
  }
  return out;
}

std::optional<std::string> check_leftovers_folder(const std::filesystem::path& folder,
                                                  const std::optional<std::filesystem::path>& vaults_root,
                                                  const std::optional<std::filesystem::path>& home,
                                                  const std::vector<std::filesystem::path>& known) {
  // Past this test the climb below has a real parent to start from.
  if (!has_parent(folder)) return "It is the top of a disk.";
  if (auto refusal = vaults::refuse_nested_channels(folder, vaults_root, home, synced_channels_outside(folder, known))) {
    return refusal;
  }
  for (std::filesystem::path up = folder.parent_path();; up = up.parent_path()) {
    // This catches a channel above the folder that `known` does not list, up to and including the
    // top of the disk.
    if (holds_channel_record(up / ".context")) return "It is inside another channel's folder.";
    if (!has_parent(up)) break;
  }
  // An empty result from this last test means that the folder may be cleared.
  return refuse_own_computer_folder(canonical_or_given(folder), home);
}

}  // namespace tavlen::bring_in
