// A quick read-only reading of a channel's folder that tells a real deletion from files that only
// seem gone: whether the root can be listed, whether its volume is mounted, whether `.context` is
// there, which git head is checked out, and which given paths iCloud Drive has evicted. Never
// fails: every failed look becomes false, null or a path left out. No locks, no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavlen::health {

struct DiskDeleteSignature {
  bool root_readable = false;
  bool volume_mounted = true;
  bool context_present = false;
  std::optional<std::string> git_head;
  std::vector<std::string> evicted;
};

// `paths` are relative to the root, "/" between names. The volume counts as mounted when the root
// is there; a missing root counts as on an unmounted disk when the nearest folder above it is empty
// and no mount point (the folder a disk is mounted on while connected), whatever the path's shape.
DiskDeleteSignature probe_folder_signature(const std::filesystem::path& root, const std::vector<std::string>& paths);

// What HEAD of the git folder resolves to: a loose ref, a packed ref, or HEAD's own trimmed text;
// none when HEAD is unreadable or empty.
std::optional<std::string> read_git_head(const std::filesystem::path& git_folder);

// {"rootReadable","volumeMounted","contextPresent","gitHead","evicted"}, compact.
std::string write_disk_delete_signature(const DiskDeleteSignature& signature);

}  // namespace tavlen::health
