/*
 * Limits the file chooser to a short list of places: the home folder and the folders named in the
 * settings. A path given by the page is first put in a plain form, then matched by name against
 * the places, and its folder is opened beneath the place that holds it. Both the check of a chosen
 * path and the folder listing go through that one opening step, then look at entries through the
 * opened handle rather than by full path. The places are built anew for each call, so no state is
 * kept between calls.
 */
#include "shell/dialog_places.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "core/args.h"
#include "core/settings.h"
#include "core/state.h"
#include "json/writer.h"
#include "platform/beneath.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/walk.h"

namespace tavlen::shell {
namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return platform::path_text_lossy(path); }

// `path` without a trailing separator; none when it is not absolute or has an empty, "." or ".."
// name.
std::optional<fs::path> plain_absolute(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The loop above leaves "/" itself alone, while "/data/w/" becomes "/data/w".
  if (text.empty() || text.front() != '/') return std::nullopt;
  const fs::path plain(text);
  for (const auto& name : plain.relative_path()) {
    // The match against the places compares names only, so "/data/w/../x" would otherwise count as
    // inside "/data/w".
    if (name.empty() || name == "." || name == "..") return std::nullopt;
  }
  return plain;
}

// The names of `path` below `place`, "/"-separated; none when `path` is not inside `place`.
std::optional<std::string> below(const fs::path& place, const fs::path& path) {
  // Compares whole names, not characters: for the place "/data/w", "/data/w/a/b" gives "a/b" and
  // "/data/work" gives none. The place itself gives an empty string, which callers must tell apart
  // from none.
  auto at = path.begin();
  for (const auto& name : place) {
    if (at == path.end() || *at != name) return std::nullopt;
    ++at;
  }
  std::string relative;
  for (; at != path.end(); ++at) relative += (relative.empty() ? "" : "/") + at->native();
  return relative;
}

bool is_folder(const fs::path& path) {
  auto kind = platform::entry_kind(path, true);
  return kind && *kind == platform::EntryKind::Folder;
}

// Puts a failed opening in words for the user; a kind without a sentence of its own falls through
// to the system's message.
std::string beneath_reason(const fs::path& path, const platform::BeneathError& error) {
  switch (error.kind) {
    case platform::BeneathFailure::Missing: return shown(path) + " is not there.";
    case platform::BeneathFailure::Link: return shown(path) + " goes through a link, which this chooser does not follow.";
    case platform::BeneathFailure::NotFolder: return shown(path) + " is not a folder.";
    case platform::BeneathFailure::Other: break;
  }
  return "Couldn't open " + shown(path) + ": " + error.message;
}

// The folder `path` opened through its place, and whether it is a place itself.
struct OpenedFolder {
  platform::FileHandle handle;
  bool is_place = false;
};

std::expected<OpenedFolder, std::string> open_chosen_folder(core::Managed& app, const fs::path& given) {
  auto path = plain_absolute(given);
  if (!path) return std::unexpected(shown(given) + " is not a full path to a place on this computer.");
  // The first place that holds the path decides. If opening fails there, that error is the answer,
  // and later places are not tried.
  for (const ChooserPlace& place : chooser_places(app)) {
    auto relative = below(place.path, *path);
    if (!relative) continue;
    auto base = platform::open_folder(place.path);
    if (!base) return std::unexpected(beneath_reason(place.path, base.error()));
    auto folder = platform::open_folder_beneath(base->fd(), *relative, false);
    if (!folder) return std::unexpected(beneath_reason(*path, folder.error()));
    // An empty relative path means the place itself was asked for.
    return OpenedFolder{std::move(*folder), relative->empty()};
  }
  return std::unexpected(shown(*path) + " is outside the folders this chooser may show.");
}

// The name is looked up in an opened folder, so it must be a single name: a slash would lead to
// another folder, and a zero byte would end the name early in a system call.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Writes no comma; the callers put the separators between members.
void append_member(std::string& out, std::string_view key, std::string_view text) {
  json::append_string(out, key);
  out += ':';
  json::append_string(out, text);
}

}  // namespace

std::vector<ChooserPlace> chooser_places(core::Managed& app) {
  std::vector<ChooserPlace> candidates;
  if (auto home = platform::home_folder()) candidates.push_back({"Home", *home});
  const core::AppConfig config = core::read_app_config(app.state.settings);
  // Without a choice the workspaces folder is the default one in the home folder.
  if (config.vaults_root) candidates.push_back({"Workspaces folder", fs::path(*config.vaults_root)});
  auto add_folder = [&](const std::string& path) {
    const fs::path folder(path);
    candidates.push_back({platform::path_text_lossy(folder.filename()), folder});
  };
  for (const auto& workspace : config.local_workspaces) add_folder(workspace.path);
  for (const auto& workspace : config.workspace_folders) add_folder(workspace.path);
  std::vector<ChooserPlace> places;
  // Order matters, as an earlier place hides later ones inside it. With home "/home/u", a
  // workspace "/home/u/w" is dropped while "/data/w" is kept. A duplicate is dropped too, because
  // a place counts as inside itself. A later folder that contains an earlier place stays beside
  // it.
  for (auto& candidate : candidates) {
    auto path = plain_absolute(candidate.path);
    if (!path || !is_folder(*path)) continue;
    const bool inside_another = std::any_of(places.begin(), places.end(),
                                            [&](const ChooserPlace& place) { return below(place.path, *path).has_value(); });
    if (inside_another) continue;
    places.push_back({std::move(candidate.label), *path});
  }
  return places;
}

std::expected<void, std::string> check_chosen(core::Managed& app, const fs::path& path, ChosenKind kind) {
  if (kind == ChosenKind::folder) {
    auto folder = open_chosen_folder(app, path);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return {};
  }
  const auto plain = plain_absolute(path);
  // "/" is refused here, since it has no file name to split off.
  if (!plain || !plain->has_parent_path() || *plain == plain->root_path()) {
    return std::unexpected(shown(path) + " is not a full path to a file on this computer.");
  }
  const std::string name = plain->filename().native();
  if (!plain_name(name)) return std::unexpected(shown(path) + " does not end in a file name.");
  // Only the parent goes through the places, so the file's folder must be a place or lie below
  // one. The file itself is then looked up by name in the opened handle.
  auto folder = open_chosen_folder(app, plain->parent_path());
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto status = platform::entry_status_at(folder->handle.fd(), name);
  if (!status) return std::unexpected("Couldn't look at " + shown(*plain) + ": " + status.error());
  switch (status->kind) {
    case platform::EntryKind::File: return {};
    case platform::EntryKind::Missing:
      // A new file may be missing, but it need not be: an existing regular file passes for this
      // kind as well.
      if (kind == ChosenKind::new_file) return {};
      return std::unexpected(shown(*plain) + " is not there.");
    case platform::EntryKind::Folder: return std::unexpected(shown(*plain) + " is a folder, not a file.");
    case platform::EntryKind::Link: return std::unexpected(shown(*plain) + " is a link, which this chooser does not follow.");
    case platform::EntryKind::Other: break;
  }
  return std::unexpected(shown(*plain) + " is not a regular file.");
}

void list_chooser_folder_command(core::Call call, core::Managed& app) {
  auto given = core::arg<std::optional<std::string>>(call, "path");
  if (!given) return call.responder.error(std::move(given.error()));
  const std::vector<ChooserPlace> places = chooser_places(app);
  if (places.empty()) return call.responder.error("There is no folder this chooser may show: the home folder is missing.");
  // Without a path the chooser starts at the first place. A path with no plain form is passed on
  // as given, so that opening it fails with the proper message. The plain form also matters for
  // the parent below: "/data/w/" would name "/data/w" as its own parent, where "/data/w" gives
  // "/data".
  const fs::path path = *given ? plain_absolute(fs::path(**given)).value_or(fs::path(**given)) : places.front().path;
  auto folder = open_chosen_folder(app, path);
  if (!folder) return call.responder.error(std::move(folder.error()));
  auto listed = platform::list_folder_at(folder->handle.fd());
  if (!listed) return call.responder.error("Couldn't list " + shown(path) + ": " + std::system_category().message(listed.error()));
  std::vector<platform::ListedEntry> entries;
  for (auto& entry : *listed) {
    // Links and special files are left out, since the check of a chosen path would refuse them
    // anyway.
    if (entry.kind == platform::EntryKind::Folder || entry.kind == platform::EntryKind::File) entries.push_back(std::move(entry));
  }
  // Folders come first, then names without regard to ASCII case. Names that differ only in case
  // fall back to byte order, so "A.txt" comes before "a.txt" and the order does not vary between
  // calls.
  std::sort(entries.begin(), entries.end(), [](const platform::ListedEntry& a, const platform::ListedEntry& b) {
    const bool a_folder = a.kind == platform::EntryKind::Folder;
    const bool b_folder = b.kind == platform::EntryKind::Folder;
    if (a_folder != b_folder) return a_folder;
    const std::string a_key = base::ascii_lower(a.name);
    const std::string b_key = base::ascii_lower(b.name);
    return a_key != b_key ? a_key < b_key : a.name < b.name;
  });
  std::string answer = "{\"places\":[";
  for (std::size_t i = 0; i < places.size(); ++i) {
    answer += i == 0 ? "{" : ",{";
    append_member(answer, "label", places[i].label);
    answer += ',';
    append_member(answer, "path", shown(places[i].path));
    answer += '}';
  }
  answer += "],";
  append_member(answer, "path", shown(path));
  answer += ",\"parent\":";
  // A null parent tells the page that it cannot go further up from a place.
  if (folder->is_place) {
    answer += "null";
  } else {
    json::append_string(answer, shown(path.parent_path()));
  }
  answer += ",\"entries\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    answer += i == 0 ? "{" : ",{";
    append_member(answer, "name", platform::path_text_lossy(fs::path(entries[i].name)));
    answer += entries[i].kind == platform::EntryKind::Folder ? ",\"folder\":true}" : ",\"folder\":false}";
  }
  // Closes the entries array and then the whole object.
  call.responder.json(answer + "]}");
}

}  // namespace tavlen::shell
