/*
 * Finds the home folder, derives the default channels folder from it and makes that folder on
 * demand. The command answers the home path as text, while the folder functions work on the native
 * path, so undecodable bytes are lost only in the answer.
 */
#include "workspaces/home_dir.h"

#include <system_error>

#include "core/error.h"
#include "json/writer.h"
#include "platform/links.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"
#include "workspaces/workspace_folder_records.h"

namespace tavlen::workspaces {

std::expected<std::string, std::string> home_dir() {
  auto home = platform::home_folder();
  if (!home) return std::unexpected("Couldn't locate your home folder: " + home.error());
  // Paths travel as text: bytes that are not UTF-8 become U+FFFD.
  return platform::lossy_utf8(home->native());
}

std::expected<std::filesystem::path, std::string> home_vaults_folder() {
  auto home = platform::home_folder();
  if (!home) return std::unexpected("Couldn't locate your home folder: " + home.error());
  return *home / "tavlen Vaults";
}

std::expected<bool, std::string> make_default_channels_folder(const std::filesystem::path& folder,
                                                              const core::AppConfig& config) {
  auto kind = platform::entry_kind(folder, false);
  // An entry that exists, or whose kind cannot be read, is left alone; the caller has to test for
  // itself what is there.
  if (!kind || *kind != platform::EntryKind::Missing) return false;
  auto fallback = home_vaults_folder();
  const bool is_default = (fallback && same_path(folder, *fallback)) ||
                          (config.vaults_root && !config.vaults_root_chosen && same_path(folder, *config.vaults_root));
  if (!is_default) return false;
  std::error_code error;
  // create_directory also returns false, without an error, when the folder has appeared meanwhile,
  // so only the error code marks a failure. It makes a single level, so a missing parent fails
  // here.
  if (!std::filesystem::create_directory(folder, error) && error) {
    return std::unexpected(core::report_io_error(core::io_error_context("create the folder", folder), error));
  }
  return true;
}

void home_dir_command(core::Call call, core::Managed&) {
  auto home = home_dir();
  if (!home) return call.responder.error(std::move(home.error()));
  std::string answer;
  json::append_string(answer, *home);
  call.responder.json(std::move(answer));
}

}  // namespace tavlen::workspaces
