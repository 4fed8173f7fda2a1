#include "bring_in/system_folders.h"

#include "bring_in/path_forms.h"
#include "platform/ownership.h"
#include "platform/paths.h"

namespace tavlen::bring_in {

const std::vector<SystemFolder>& system_folders() {
  // What the packages install is kept whole; the folders that also hold people's own things
  // (home folders, mounted disks, /var/home and /run/media on some systems) only as themselves.
  static const std::vector<SystemFolder> folders = {
      {"/usr", true},      {"/etc", true},       {"/boot", true},     {"/bin", true},
      {"/sbin", true},     {"/lib", true},       {"/lib32", true},    {"/lib64", true},
      {"/libx32", true},   {"/var", false},      {"/var/lib", true},  {"/var/cache", true},
      {"/var/log", true},  {"/var/spool", true}, {"/dev", false},     {"/proc", false},
      {"/sys", false},     {"/run", false},      {"/tmp", false},     {"/opt", false},
      {"/srv", false},     {"/mnt", false},      {"/media", false},   {"/home", false},
      {"/root", false},    {"/snap", false},
  };
  return folders;
}

std::optional<std::string> refuse_system_folder(const std::filesystem::path& folder,
                                                const std::vector<SystemFolder>& folders) {
  for (const SystemFolder& entry : folders) {
    auto canonical = platform::canonical_path(entry.path);
    if (!canonical) continue;
    const std::string name = plain_path(*canonical);
    if (same_components(folder, *canonical)) {
      return "That is one of the system's own folders (" + name + "), so it can't be turned into a channel.";
    }
    if (entry.whole_tree && is_within(folder, *canonical)) {
      return "That is inside one of the system's own folders (" + name + "), so it can't be turned into a channel.";
    }
    if (is_within(*canonical, folder)) {
      return "That holds the system's own folders (" + name +
             "), so it can't be turned into a channel. Pick a smaller folder instead.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> refuse_other_users_folder(const std::filesystem::path& folder, std::uint32_t user) {
  auto owner = platform::entry_owner(folder);
  if (!owner || *owner == user) return std::nullopt;
  return "That folder belongs to another user of this computer, so it can't be turned into a channel.";
}

}  // namespace tavlen::bring_in
