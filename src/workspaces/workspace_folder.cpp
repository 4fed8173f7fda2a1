/*
 * Decides which folders may serve as a workspace's own, makes and records the chosen one, and
 * derives folder names from workspace names. A choice is tested on its text, then on its resolved
 * path, then against channels and other workspaces; the first broken rule gives its message, and
 * no message means accepted. Paths are resolved as far as they exist, so a link or a folder still
 * to be made is judged by where it leads. Records are passed in and handed back as lists, and
 * saving them is left to the caller.
 */
#include "workspaces/workspace_folder.h"

#include <array>
#include <system_error>

#include "base/atomic_writer.h"
#include "base/unicode_text.h"
#include "core/error.h"
#include "core/log.h"
#include "platform/beneath.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "workspaces/channel_folder_names.h"
#include "workspaces/folder_lists.h"
#include "workspaces/local_folder_names.h"
#include "workspaces/workspace_folder_records.h"
#include "workspaces/workspace_keys.h"

namespace tavlen::workspaces {

namespace {

constexpr std::string_view kFolderLogTarget = "desktop_lib::workspace_folder";

constexpr const char* kNetworkShare = "A network share can't be a workspace's folder. Choose a folder on this computer.";
constexpr const char* kFullPath = "Choose a folder by its full path.";
constexpr const char* kTwoDots = "A folder's path can't go up with two dots. Choose the folder itself.";
constexpr const char* kDiskTop = "That is the top of a disk. Choose a folder inside it.";
constexpr const char* kSystemInside = "That is a system folder. Choose a folder inside it, or one of your own.";
constexpr const char* kSystemOwn = "That is a system folder. Choose a folder of your own.";
constexpr const char* kHome = "That is your home folder. Choose a folder inside it.";
constexpr const char* kHoldsHome = "That folder holds your home folder. Choose a folder inside it.";
constexpr const char* kFile = "That is a file, not a folder.";
constexpr const char* kChannel =
    "That is a channel's folder, or inside one. A workspace's folder holds its channels, so choose a folder that is not one.";
constexpr const char* kInsideOther = "That is another workspace's folder, or inside it. Each workspace has a folder of its own.";
constexpr const char* kHoldsOther = "Another workspace's folder is inside that folder. Each workspace has a folder of its own.";
constexpr const char* kIncompleteKey = "Couldn't tell which workspace this folder is for.";
constexpr const char* kNoParent = "The folder it would go in is not there. Choose a folder that is, or connect the disk.";

// Matched against the output of `folder_text`, so entries need lower case and forward slashes.
// Only the folder itself is refused: "/opt" is, "/opt/team" is not.
constexpr std::array<std::string_view, 10> kExactSystemFolders{
    "/mnt", "/opt", "/srv", "/var", "/tmp", "/home", "/media", "/private", "/private/var", "/private/tmp"};
// Here everything below the folder is refused, too: "/usr" and "/usr/local" match, but "/usrdata"
// does not, as a "/" must follow the entry.
constexpr std::array<std::string_view, 8> kSystemTrees{
    "/library", "/usr", "/system", "/bin", "/sbin", "/etc", "/private/etc", "/applications"};

bool has_no_parent(const std::filesystem::path& resolved) {
  return !path_parent(resolved).has_value();
}

// Takes "C:/x" and "C:\x" but not "C:x", which depends on the drive's current folder.
// `is_absolute` follows the platform the program runs on, so elsewhere it would turn away a drive
// path.
bool starts_with_drive(std::string_view text) {
  return text.size() >= 3 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
         text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

// Splits at both separators on each platform, so "a\..\b" is caught while "a..b" is not. For text
// ending in a separator the loop looks once at the empty last segment, where `start` equals the
// size, and then ends.
bool has_two_dot_segment(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

Refusal system_folder_refusal(std::string_view text) {
  // "/volumes/" is 9 characters long, so the search starts after it: "/volumes/usb" has no further
  // slash and is refused as a disk, while "/volumes/usb/team" goes on.
  if (text == "/volumes" || (text.starts_with("/volumes/") && text.find('/', 9) == std::string_view::npos)) {
    return kDiskTop;
  }
  for (std::string_view entry : kExactSystemFolders) {
    if (text == entry) return kSystemInside;
  }
  for (std::string_view entry : kSystemTrees) {
    if (text == entry || (text.starts_with(entry) && text.size() > entry.size() && text[entry.size()] == '/')) {
      return kSystemOwn;
    }
  }
  if (in_windows_system_folder(text)) return kSystemOwn;
  return std::nullopt;
}

// A missing entry or one that can't be examined gives false, so only something known not to be a
// folder is refused as a file.
bool exists_not_folder(const std::filesystem::path& path) {
  auto kind = platform::entry_kind(path, true);
  return kind && *kind != platform::EntryKind::Missing && *kind != platform::EntryKind::Folder;
}

bool is_folder_followed(const std::filesystem::path& path) {
  auto kind = platform::entry_kind(path, true);
  return kind && *kind == platform::EntryKind::Folder;
}

std::vector<std::filesystem::path> resolved_all(const std::vector<std::string>& paths) {
  std::vector<std::filesystem::path> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(resolve_folder_path(path));
  return out;
}

// These code points are invisible and steer the direction of text, so a name holding them could be
// displayed in another order than it is stored.
bool is_bidi_control(char32_t c) {
  return c == U'\u061C' || c == U'\u200E' || c == U'\u200F' || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The characters Windows bars from names, and both ranges of control characters. A hyphen in their
// place keeps words apart: "Sales/Ops" becomes "Sales-Ops".
bool becomes_hyphen(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// " N" with N from 2 to 999, one to three ASCII digits, the first not "0".
bool is_numbered_suffix(std::string_view rest) {
  if (rest.size() < 2 || rest.size() > 4 || rest[0] != ' ') return false;
  std::string_view digits = rest.substr(1);
  if (digits[0] == '0') return false;
  // At most three digits get this far, so the value can't overflow. " 1" passes the tests on its
  // digits and is turned away only by the range at the end.
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 2 && value <= 999;
}

// Case matters. With the base "Team", "Team 12" leaves " 12" and is accepted, while "Teams" leaves
// "s" and is not.
bool is_name_or_numbered(std::string_view folder_name, std::string_view base) {
  if (!folder_name.starts_with(base)) return false;
  std::string_view rest = folder_name.substr(base.size());
  return rest.empty() || is_numbered_suffix(rest);
}

}  // namespace

// Climbs until an ancestor can be made canonical, then adds the missing names back in reverse
// order of collection. If "/data/link" leads to "/disk" and nothing is at "/data/link/a", then
// "/data/link/a/b" collects "b" and "a" and gives "/disk/a/b". When no ancestor resolves, the path
// comes back as given, so callers can't count on a canonical result.
std::filesystem::path resolve_folder_path(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path current = path;
  for (;;) {
    if (auto canonical = platform::canonical_path(current)) {
      std::filesystem::path out = *canonical;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
      return out;
    }
    auto name = path_file_name(current);
    auto parent = path_parent(current);
    if (!name || !parent) return path;
    missing.push_back(*name);
    current = *parent;
  }
}

// Made for comparing, not for opening: case and bytes that are not UTF-8 are lost. Slashes are
// turned first, so the prefix "\\?\" is looked for as "//?/", and "\\?\C:\Work" becomes "c:/work".
std::string folder_text(const std::filesystem::path& resolved) {
  std::string text = platform::path_text_lossy(resolved);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  text = base::lower_case(text);
  if (text.starts_with("//?/")) text.erase(0, 4);
  return text;
}

Refusal check_workspace_folder_path(const std::filesystem::path& path,
                                    const std::optional<std::filesystem::path>& home) {
  const std::string text = platform::path_text_lossy(path);
  // Judged by the leading pair alone, before anything is resolved, so a share is not contacted.
  // Paths that start with "\\?\" are refused here as well.
  if (text.starts_with("//") || text.starts_with("\\\\")) return kNetworkShare;
  if (!path.is_absolute() && !starts_with_drive(text)) return kFullPath;
  // Has to look at the text as given, because resolving would fold the dots away unseen.
  if (has_two_dot_segment(text)) return kTwoDots;
  for (const auto& part : path) {
    if (part == "..") return kTwoDots;
  }
  // The rules below look at where the path leads, so a link to a system folder is refused like the
  // folder itself.
  const std::filesystem::path resolved = resolve_folder_path(path);
  if (has_no_parent(resolved)) return kDiskTop;
  if (auto refused = system_folder_refusal(folder_text(resolved))) return refused;
  if (home) {
    const std::filesystem::path resolved_home = resolve_folder_path(*home);
    if (same_path(resolved, resolved_home)) return kHome;
    // The arguments are inner path, then outer. With the home "/data/people/me", choosing
    // "/data/people" is refused, while "/data/people/me/work" passes.
    if (path_lies_in(resolved_home, resolved)) return kHoldsHome;
  }
  return std::nullopt;
}

Refusal check_workspace_folder_choice(const std::filesystem::path& path,
                                      const std::optional<std::filesystem::path>& home,
                                      const std::vector<std::string>& channel_folders,
                                      const std::vector<std::string>& other_workspace_folders) {
  if (auto refused = check_workspace_folder_path(path, home)) return refused;
  if (exists_not_folder(path)) return kFile;
  const std::filesystem::path resolved = resolve_folder_path(path);
  // Climbs from the folder to the top, so a choice at any depth inside a channel is refused. This
  // look at the disk finds channels that are not in the list; the list below covers those whose
  // folder is not there at present.
  for (std::optional<std::filesystem::path> folder = resolved; folder; folder = path_parent(*folder)) {
    if (is_channel_folder(*folder)) return kChannel;
  }
  for (const auto& channel : resolved_all(channel_folders)) {
    if (path_lies_in(resolved, channel)) return kChannel;
  }
  // Resolved once for two passes. The first pass finishes before the second starts, so a folder
  // that is inside one workspace and holds another gets the same message in any order of records.
  const auto others = resolved_all(other_workspace_folders);
  for (const auto& other : others) {
    if (path_lies_in(resolved, other)) return kInsideOther;
  }
  for (const auto& other : others) {
    if (path_lies_in(other, resolved)) return kHoldsOther;
  }
  return std::nullopt;
}

bool key_is_complete(const records::WorkspaceKey& key) {
  return !is_blank(key.server) && !is_blank(key.org_id) && !is_blank(key.account_user_id);
}

// The only thing made on disk is the chosen folder. The key, the folder rules and the parent are
// checked before that, and a failure returns just the message, with no partly changed list.
std::expected<std::vector<records::WorkspaceFolderRecord>, std::string> prepare_workspace_folder(
    std::vector<records::WorkspaceFolderRecord> records, const records::WorkspaceKey& key,
    const std::string& path, const std::optional<std::filesystem::path>& home,
    const std::vector<std::string>& channel_folders, const std::vector<std::string>& further_folders) {
  if (!key_is_complete(key)) return std::unexpected(std::string(kIncompleteKey));
  std::vector<std::string> others = other_workspace_folders(records, key);
  others.insert(others.end(), further_folders.begin(), further_folders.end());
  const std::filesystem::path chosen(path);
  if (auto refused = check_workspace_folder_choice(chosen, home, channel_folders, others)) {
    return std::unexpected(std::move(*refused));
  }
  // An entry that can't be examined is treated as missing, so the check of its parent is made and
  // not skipped.
  auto kind = platform::entry_kind(chosen, true);
  const bool missing = !kind || *kind == platform::EntryKind::Missing;
  if (missing) {
    auto parent = path_parent(chosen);
    if (!parent || !is_folder_followed(*parent)) return std::unexpected(std::string(kNoParent));
  }
  // Only the chosen folder itself is made: its parent was checked above.
  std::error_code error;
  // A folder that is already there is no error for this call, so an existing choice passes through
  // unchanged.
  std::filesystem::create_directory(chosen, error);
  if (error) {
    return std::unexpected(
        core::report_io_error(core::io_error_context("create the workspace's folder", chosen), error));
  }
  // Comes after the folder is made, since a path must exist to become canonical. If that fails,
  // the path is recorded as it was given.
  auto canonical = platform::canonical_path(chosen);
  std::string recorded = canonical ? platform::path_text_lossy(*canonical) : path;
  // Clears out earlier records of this workspace, so the one added below is its only one and a new
  // choice replaces the old.
  std::erase_if(records, [&](const records::WorkspaceFolderRecord& record) {
    return workspace_key_matches(key, record);
  });
  records::WorkspaceFolderRecord record;
  record.server = trimmed_server(key.server);
  record.org_id = key.org_id;
  record.account_user_id = key.account_user_id;
  record.path = std::move(recorded);
  // A blank name is left out. While the record has none, a rename treats the folder as not named
  // by the app.
  if (key.org_name && !is_blank(*key.org_name)) record.org_name = key.org_name;
  records.push_back(std::move(record));
  return records;
}

// The path rules run again at each lookup, because where a path leads can change after it was
// recorded. Existence is not tested, so a folder on a disk that is not connected is still
// returned. The first matching record decides: if it is refused, later ones are not tried.
std::optional<std::string> recorded_workspace_folder(const std::vector<records::WorkspaceFolderRecord>& records,
                                                     const records::WorkspaceKey& key,
                                                     const std::optional<std::filesystem::path>& home) {
  if (!key_is_complete(key)) return std::nullopt;
  for (const auto& record : records) {
    if (!workspace_key_matches(key, record)) continue;
    if (auto refused = check_workspace_folder_path(record.path, home)) {
      core::log_warn(kFolderLogTarget, "[workspace folder] the recorded folder is not used (" + *refused +
                                     "); the workspace is asked again");
      return std::nullopt;
    }
    return record.path;
  }
  return std::nullopt;
}

std::vector<std::string> other_workspace_folders(const std::vector<records::WorkspaceFolderRecord>& records,
                                                 const records::WorkspaceKey& key) {
  std::vector<std::string> out;
  for (const auto& record : records) {
    if (!workspace_key_matches(key, record)) out.push_back(record.path);
  }
  return out;
}

// Keeps the order of current root, previous roots, then workspace folders, and leaves duplicates
// in.
std::vector<std::string> channel_root_folders(const std::optional<std::string>& vaults_root,
                                              const std::vector<std::string>& previous_roots,
                                              const std::vector<records::WorkspaceFolderRecord>& records) {
  std::vector<std::string> out;
  if (vaults_root) out.push_back(*vaults_root);
  out.insert(out.end(), previous_roots.begin(), previous_roots.end());
  for (const auto& record : records) out.push_back(record.path);
  return out;
}

// True only for a direct child: with "/w/team" recorded, "/w/team/chan" passes and
// "/w/team/chan/sub" does not. Just the parent is resolved, so if the path is itself a link, where
// it leads makes no difference.
bool in_recorded_workspace_folder(const std::filesystem::path& path,
                                  const std::vector<records::WorkspaceFolderRecord>& records) {
  auto parent = path_parent(path);
  if (!parent || !path_file_name(path)) return false;
  const std::filesystem::path resolved = resolve_folder_path(*parent);
  for (const auto& record : records) {
    if (same_path(resolved, resolve_folder_path(record.path))) return true;
  }
  return false;
}

// Takes the outer folder first, the reverse of `path_lies_in`, so the arguments are swapped in the
// call.
bool is_within_folder(const std::filesystem::path& folder, const std::filesystem::path& path) {
  return path_lies_in(resolve_folder_path(path), resolve_folder_path(folder));
}

bool is_real_folder(const std::filesystem::path& path) {
  auto kind = platform::entry_kind(path, false);
  return kind && *kind == platform::EntryKind::Folder;
}

// A `.context` of any kind counts, even a file or a link, but a failed look does not. A folder
// holding only the workspace mark is let through, since otherwise a marked workspace folder would
// be refused as a channel.
bool is_channel_folder(const std::filesystem::path& folder) {
  auto kind = platform::entry_kind(folder / ".context", false);
  if (!kind || *kind == platform::EntryKind::Missing) return false;
  return !holds_only_workspace_mark(folder);
}

// `position` belongs to the caller: start it at 0 and pass it again to go on after the last entry
// returned. For ".DS_Store" and "notes" the first call gives "notes" and leaves 2, and the next
// gives none.
std::optional<std::string> next_meaningful_entry(const std::vector<platform::ListedEntry>& listing,
                                                 std::size_t& position) {
  while (position < listing.size()) {
    const std::string& name = listing[position++].name;
    if (name == "desktop.ini" || name == ".DS_Store" || name == "Thumbs.db" || base::is_temp_file_name(name)) {
      continue;
    }
    return platform::lossy_utf8(name);
  }
  return std::nullopt;
}

// `named_by_app` runs this again to recognise a folder, so a change to these rules makes folders
// named under the old ones count as somebody else's. As an example, " .Q1: Plan. " becomes "Q1-
// Plan".
std::string folder_name_for(std::string_view display_name) {
  std::string name;
  for (std::size_t i = 0; i < display_name.size();) {
    const char32_t c = base::next_code_point(display_name, i);
    if (is_bidi_control(c)) continue;
    base::append_code_point(name, becomes_hyphen(c) ? U'-' : c);
  }
  // A leading dot hides a folder on Unix systems, and Windows drops dots and spaces at the end of
  // a name. A name made only of these is emptied here and becomes "Vault" at the end.
  const auto first = name.find_first_not_of(". ");
  if (first == std::string::npos) {
    name.clear();
  } else {
    name = name.substr(first, name.find_last_not_of(". ") - first + 1);
  }
  // Windows reserves device names even with an extension, so the part before the first dot is
  // tested: "CON.old" becomes "CON vault.old". Without a dot the stem is the whole name.
  const std::size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  if (is_reserved_windows_name(stem)) {
    name = stem + " vault" + (dot == std::string::npos ? std::string() : name.substr(dot));
  }
  // The limit is in bytes, so a cut can fall inside a character; stepping back over continuation
  // bytes finds its start. With 254 plain letters and then "é", the name has 256 bytes, byte 255
  // is a continuation, and the cut moves to 254.
  if (name.size() > 255) {
    std::size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  if (name.empty()) return "Vault";
  return name;
}

// A blank name is turned away first, because it would yield "Vault" and claim any folder called
// that. The guest form may be numbered as well, as in "Team (guest) 3".
bool named_by_app(std::string_view folder_name, std::string_view display_name) {
  if (is_blank(display_name)) return false;
  const std::string base = folder_name_for(display_name);
  return is_name_or_numbered(folder_name, base) || is_name_or_numbered(folder_name, base + " (guest)");
}

// Files count as twins, not just folders, since they take up the name as well. The own entry is
// skipped by its exact bytes, so a folder doesn't find itself. None can also mean that the parent
// couldn't be opened or listed, so it is no proof that the name is free.
std::optional<std::string> find_case_twin(const std::filesystem::path& parent, std::string_view own_name,
                                          std::string_view new_name) {
  const std::string target = base::fold_name_key(new_name);
  auto folder = platform::open_folder(parent);
  if (!folder) return std::nullopt;
  auto listing = platform::list_folder_at(folder->fd());
  if (!listing) return std::nullopt;
  for (const auto& entry : *listing) {
    if (entry.name == own_name) continue;
    std::string name = platform::lossy_utf8(entry.name);
    if (base::fold_name_key(name) == target) return name;
  }
  return std::nullopt;
}

}  // namespace tavlen::workspaces
