#include "workspaces/home_dir.h"

#include "json/writer.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"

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

void home_dir_command(core::Call call, core::Managed&) {
  auto home = home_dir();
  if (!home) return call.responder.error(std::move(home.error()));
  std::string answer;
  json::append_string(answer, *home);
  call.responder.json(std::move(answer));
}

}  // namespace tavlen::workspaces
