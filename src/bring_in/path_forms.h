// How bring-in shows and compares folders, and the computer's own folders (Downloads, Documents
// and the like under the home folder, and the folders of the OneDrive variables), which may
// neither become a channel's folder nor hold one. On this platform a canonical path already is the
// form the user knows, so the plain form of a path is its text. Reads the disk only to make paths
// canonical; no state; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlen::bring_in {

// The path as the user knows it: its text, bytes that are not UTF-8 shown as U+FFFD.
std::string plain_path(const std::filesystem::path& path);

// The plain form of the path's canonical form, or of the path itself when it has none.
std::string canonical_plain_path(const std::filesystem::path& path);

// The canonical form of the path, or the path itself when it has none.
std::filesystem::path canonical_or_given(const std::filesystem::path& path);

// True when the path has a parent folder (the top of the disk has none).
bool has_parent(const std::filesystem::path& path);

// `inner` is `outer` or lies inside it, whole components compared.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Equal component by component.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The refusal for a folder (its canonical path) that is, or holds, one of the computer's own
// folders that exist; the first in list order wins. None without a home folder.
std::optional<std::string> refuse_own_computer_folder(const std::filesystem::path& folder,
                                                      const std::optional<std::filesystem::path>& home);

}  // namespace tavlen::bring_in
