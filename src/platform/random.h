// Random bytes from the system's random source (getrandom), and version-4 UUIDs built from them.
// Thread-safe; takes no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tavlen::platform {

using Uuid = std::array<std::uint8_t, 16>;

// Fills `out` from the system's random source; fails only when the source cannot be read.
std::expected<void, std::string> fill_random_bytes(std::span<std::uint8_t> out);

// 16 random bytes with the version (byte 6: 0100xxxx) and RFC 4122 variant (byte 8: 10xxxxxx) set.
std::expected<Uuid, std::string> random_uuid_v4();

// The 16 bytes in order, two lower-case hex digits each, no hyphens (32 characters).
std::string uuid_simple_hex(const Uuid& uuid);
// The usual 8-4-4-4-12 form in lower case (36 characters).
std::string uuid_hyphenated(const Uuid& uuid);

}  // namespace tavlen::platform
