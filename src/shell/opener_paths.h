// The paths the page may hand to the opener ("plugin:opener:reveal-item-in-dir" and
// "plugin:opener:open-path"): only entries inside a channel folder the page holds a grant for
// (vaults/scope_grants.h), never an arbitrary path. The path must be absolute and hold no ".."
// segment; it is resolved with every link followed, and the resolved path must still lie in a
// granted folder (a link pointing out of the channel is refused). An open, unlike a reveal, also
// refuses whatever would run: a file with an execute bit, or a .desktop launcher.
// Reads the disk; takes only the grant table's own lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlen::shell {

enum class OpenerUse { reveal, open };

// The resolved path to pass on, or the refusal's text.
std::expected<std::filesystem::path, std::string> opener_path(std::string_view path, OpenerUse use);

}  // namespace tavlen::shell
