// The versions the atomic-write crash test writes: each names its number and length, and its
// body follows from the number, so any mix of two versions or a cut one is seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavlen::testing {

inline std::string atomic_write_version(std::uint64_t k) {
  std::size_t length = 1 + static_cast<std::size_t>((k * 2654435761u) % 32768);
  std::string text = "version " + std::to_string(k) + " length " + std::to_string(length) + "\n";
  text.reserve(text.size() + length + 32);
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (k * 31 + i * 7) % 26);
  text += "\nend of version " + std::to_string(k) + "\n";
  return text;
}

// The version number when `text` is exactly one whole version, else nothing.
inline std::optional<std::uint64_t> whole_atomic_write_version(const std::string& text) {
  if (!text.starts_with("version ")) return std::nullopt;
  std::uint64_t k = 0;
  std::size_t i = 8;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') k = k * 10 + (text[i++] - '0');
  if (text != atomic_write_version(k)) return std::nullopt;
  return k;
}

}  // namespace tavlen::testing
