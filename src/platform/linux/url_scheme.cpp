#include "platform/url_scheme.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/known_folders.h"
#include "platform/os_error.h"

extern char** environ;

namespace tavlen::platform {

namespace {

bool is_scheme_name(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The schemes an existing entry already lists in its MimeType line.
std::vector<std::string> listed_mime_types(const std::filesystem::path& entry) {
  std::ifstream in(entry);
  std::vector<std::string> types;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("MimeType=")) continue;
    std::istringstream items(line.substr(9));
    std::string item;
    while (std::getline(items, item, ';')) {
      if (!item.empty()) types.push_back(item);
    }
  }
  return types;
}

std::expected<void, std::string> run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected("could not start " + args[0] + ": " + os_error_text(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected("could not wait for " + args[0] + ": " + last_os_error_text());
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(args[0] + " failed with status " + std::to_string(WEXITSTATUS(status)));
  }
  return {};
}

}  // namespace

std::string desktop_exec_line(const std::filesystem::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" %u";
  // The entry format escapes backslashes once more in string values.
  std::string line;
  for (char c : quoted) {
    if (c == '\\') line += '\\';
    line += c;
  }
  return line;
}

std::expected<void, std::string> register_url_scheme(std::string_view scheme, const UrlSchemeProgram& program,
                                                     const WriteWholeFile& write) {
  if (!is_scheme_name(scheme)) return std::unexpected("\"" + std::string(scheme) + "\" is not a URL scheme name");
  auto data = local_data_folder();
  if (!data) return std::unexpected(data.error());
  const std::filesystem::path folder = *data / "applications";
  const std::string entry_name = std::string(kAppIdentifier) + ".desktop";
  const std::filesystem::path entry = folder / entry_name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("could not create " + folder.string() + ": " + os_error_text(ec));

  std::vector<std::string> types = listed_mime_types(entry);
  const std::string type = "x-scheme-handler/" + std::string(scheme);
  if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + program.name +
                     "\nExec=" + desktop_exec_line(program.program) +
                     "\nIcon=" + std::string(kAppIdentifier) + "\nTerminal=false\nNoDisplay=true\nMimeType=";
  for (const auto& t : types) text += t + ";";
  text += "\n";
  if (auto written = write(entry, text); !written) return std::unexpected(written.error());
  return run_program({"xdg-mime", "default", entry_name, type});
}

}  // namespace tavlen::platform
