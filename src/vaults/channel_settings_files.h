// The channel's settings files, `.context/config.json`, `types.json` and `start.json`, which the
// page reads and writes whole as text. `types.json` and `start.json` are moved as given;
// `config.json` is the identity record, so a page write must be a JSON object: the page's own keys
// are taken exactly as the text gives them (a page key the text lacks is removed) and every other
// key of the current record that the text lacks is kept. That write holds the folder's record
// lock (channel_identity_record.h), as every native writer does, so neither side loses the
// other's keys. A `.context` that is a link is refused for reads and writes.
// The guarded commands take the registry lock only inside the guard and hold no lock on files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/call.h"
#include "vaults/registry.h"

namespace tavlen::vaults {

inline constexpr std::string_view kRecordNotObject =
    "The channel's record must be a JSON object. Nothing was written.";

// The file's UTF-8 text, none when it (or `.context`, or the folder) is missing. Failures: the
// system's error text, or "stream did not contain valid UTF-8".
std::expected<std::optional<std::string>, std::string> read_vault_context_file(
    const std::filesystem::path& root, std::string_view name);

// Writes `text` as given, atomically; refuses with "This channel's folder is no longer at {root}.
// Nothing was written." when the root is not a folder (links followed), creating nothing.
std::expected<void, std::string> write_vault_context_file(const std::filesystem::path& root,
                                                          std::string_view name, std::string_view text);

// The page's write of the identity record, merged as described above, under the record lock.
std::expected<void, std::string> write_vault_config_text(const std::filesystem::path& root,
                                                         std::string_view text);

// The command bodies after reading their arguments: the guard with `vault` (config only) and
// `expected_epoch`, then the file. A get answers the text or none; a set answers nothing.
enum class ContextFile { config, types, start };
std::expected<std::optional<std::string>, std::string> get_vault_file(
    LockedVaultRegistry& registry, ContextFile file, std::optional<std::string_view> vault,
    std::optional<std::uint64_t> expected_epoch);
std::expected<void, std::string> set_vault_file(LockedVaultRegistry& registry, ContextFile file,
                                                std::string_view content,
                                                std::optional<std::string_view> vault,
                                                std::optional<std::uint64_t> expected_epoch);

// The six commands' handlers once the registry is reached: read `content` (sets), `expectedEpoch`
// and `vault` (the config pair) in that order, run the body, answer the text or null.
void vault_file_command(core::Call call, LockedVaultRegistry& registry, ContextFile file, bool write);

}  // namespace tavlen::vaults
