#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tavlen::platform {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_hex(std::string& out, std::uint8_t byte) {
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0f];
}

}  // namespace

std::expected<void, std::string> fill_random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("could not read the system's random source: " + last_os_error_text());
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<Uuid, std::string> random_uuid_v4() {
  Uuid uuid{};
  if (auto filled = fill_random_bytes(uuid); !filled) return std::unexpected(filled.error());
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);
  return uuid;
}

std::string uuid_simple_hex(const Uuid& uuid) {
  std::string out;
  out.reserve(32);
  for (std::uint8_t byte : uuid) append_hex(out, byte);
  return out;
}

std::string uuid_hyphenated(const Uuid& uuid) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    append_hex(out, uuid[i]);
  }
  return out;
}

}  // namespace tavlen::platform
