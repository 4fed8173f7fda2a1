#include "shell/serve_port.h"

#include <charconv>
#include <string>

#include "base/atomic_writer.h"
#include "base/whole_file.h"
#include "core/log.h"
#include "platform/known_folders.h"

namespace tavlen::shell {
namespace {

constexpr const char* kPortFile = "serve-port";

}  // namespace

std::optional<std::uint16_t> last_serve_port() {
  auto folder = platform::app_local_folder();
  if (!folder) return std::nullopt;
  auto text = base::read_whole_file(*folder / kPortFile, 16);
  if (!text) return std::nullopt;
  std::string digits = *text;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

void keep_serve_port(std::uint16_t port) {
  auto folder = platform::app_local_folder();
  if (!folder) return;
  if (auto written = base::write_file_atomically(*folder / kPortFile, std::to_string(port) + "\n"); !written) {
    core::log_warn("desktop_lib::shell", "[serve] couldn't keep the port for the next start: " + written.error());
  }
}

}  // namespace tavlen::shell
