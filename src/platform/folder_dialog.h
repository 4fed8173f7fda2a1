// The desktop's folder picker, as a blocking call. This build has no native picker yet: the pick is
// always cancelled, except that tests set the answer through the environment variable
// TAVLEN_TEST_FOLDER_PICK ("cancel", a folder path, or "not-a-path:" followed by the dialog
// service's text for a location that is no local folder). Thread-safe; takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlen::platform {

inline constexpr const char* kFolderPickVariable = "TAVLEN_TEST_FOLDER_PICK";

// Shows the picker with its default settings (no title, start folder or filter) and waits for it.
// Answers the chosen folder, none when the person cancelled, or the text of a location that cannot
// be turned into a local folder path.
std::expected<std::optional<std::filesystem::path>, std::string> pick_folder();

}  // namespace tavlen::platform
