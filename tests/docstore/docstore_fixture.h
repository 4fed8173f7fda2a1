// Helpers for the document store's tests: random byte strings and an independent reader of the
// two byte replies, so that a layout fault in the builders shows as a mismatch.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::docstore::testing {

inline std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

inline std::string u32(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}
inline std::string sized(std::string_view bytes) {
  return u32(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

// A YjsStateFrame read field by field; `ok` false when the bytes do not follow the layout.
struct ReadFrame {
  bool ok = false;
  std::optional<std::string> snapshot;
  std::vector<std::string> updates;
  bool tail = false;
  std::optional<std::string> state;  // none: the 0xFFFFFFFF slot
  std::optional<std::pair<std::string, std::string>> pending;
};

inline ReadFrame read_state_frame(std::string_view frame) {
  ReadFrame out;
  std::size_t at = 0;
  auto take_u32 = [&](std::uint32_t& value) {
    if (frame.size() - at < 4) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(frame[at + i]);
    at += 4;
    return true;
  };
  auto take = [&](std::uint32_t n, std::string& bytes) {
    if (frame.size() - at < n) return false;
    bytes.assign(frame.substr(at, n));
    at += n;
    return true;
  };
  if (frame.empty()) return out;
  bool has = frame[0] == 1;
  if (frame[0] != 0 && frame[0] != 1) return out;
  at = 1;
  std::uint32_t n = 0;
  std::string bytes;
  if (!take_u32(n) || !take(n, bytes)) return out;
  if (has) out.snapshot = bytes;
  std::uint32_t count = 0;
  if (!take_u32(count)) return out;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!take_u32(n) || !take(n, bytes)) return out;
    out.updates.push_back(bytes);
  }
  if (at < frame.size()) {
    out.tail = true;
    if (!take_u32(n)) return out;
    if (n != 0xFFFFFFFFu) {
      if (!take(n, bytes)) return out;
      out.state = bytes;
    }
    if (at < frame.size()) {
      std::string hash;
      if (!take_u32(n) || !take(n, bytes) || !take_u32(n) || !take(n, hash)) return out;
      out.pending = std::pair{bytes, hash};
    }
  }
  out.ok = at == frame.size();
  return out;
}

}  // namespace tavlen::docstore::testing
