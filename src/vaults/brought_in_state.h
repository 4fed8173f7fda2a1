// Whether a folder is the program's own, by the brought-in mark: the key `broughtIn` of its
// channel identity record (vaults/channel_identity_record.h), the id of the channel the folder
// was brought in for. A folder is the program's own while its record carries the mark and no
// synced channel with another id (`serverVaultId`) has claimed it. Its `.context` is looked at
// without following a link. Reads only; takes no lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavlen::vaults {

enum class BroughtInState { own, free, unknown };
std::string_view brought_in_state_word(BroughtInState state);  // "own", "free", "unknown"

// Own, free, or unknown when the `.context` is a link or its record cannot be judged. Never fails.
BroughtInState read_brought_in_state(const std::filesystem::path& folder);

enum class RecordRead { text, missing, failed };

// The folder's channel identity record as UTF-8 text into `text`; on `failed`, `fault` holds the
// failure's text ("Couldn't read the channel config {path}: {cause}").
RecordRead read_channel_record_text(const std::filesystem::path& folder, std::string& text, std::string& fault);

}  // namespace tavlen::vaults
