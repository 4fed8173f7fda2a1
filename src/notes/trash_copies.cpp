/*
 * Each write adds a numbered turn to its channel's queue and points the name's map entry at that
 * turn; trimming the queue is what removes map entries, and look-ups change nothing.
 */
#include "notes/trash_copies.h"

#include <cstring>

#include "base/sha256.h"

namespace tavlen::notes {

std::size_t TrashCopyRecord::DigestHash::operator()(const Digest& digest) const noexcept {
  std::size_t hash;
  // The key is already part of a SHA-256, so its leading bytes spread well enough without further
  // mixing.
  std::memcpy(&hash, digest.data(), sizeof hash);
  return hash;
}

TrashCopyRecord::Digest TrashCopyRecord::digest(std::string_view text) {
  const std::string hex = base::sha256_hex(text);
  // Handles lower-case hex only: "4f" gives 4 and 15, hence 79.
  auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  Digest out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

void TrashCopyRecord::note(const std::filesystem::path& root, std::string_view name, std::string_view path) {
  // Hashing comes before the lock, so other threads wait only for the map and queue work.
  const Digest at = digest(name);
  const Digest of = digest(path);
  std::lock_guard hold(lock_);
  Channel& channel = channels_[root.native()];
  const std::uint64_t turn = ++channel.turn;
  channel.copies.insert_or_assign(at, Copy{of, turn});
  channel.turns.emplace_back(at, turn);
  // With a limit of 2, writing A, A, B pops A's turn 1, but A stays because its copy holds turn 2.
  while (channel.turns.size() > limit_) {
    const auto [oldest, written] = channel.turns.front();
    channel.turns.pop_front();
    // Only a name's last write forgets it: an earlier one a later write left behind does not.
    if (auto it = channel.copies.find(oldest); it != channel.copies.end() && it->second.turn == written)
      channel.copies.erase(it);
  }
}

bool TrashCopyRecord::written_for(const std::filesystem::path& root, std::string_view name,
                                  std::string_view path) const {
  const Digest at = digest(name);
  const Digest of = digest(path);
  std::lock_guard hold(lock_);
  // Uses find, as operator[] would add an empty channel.
  auto channel = channels_.find(root.native());
  if (channel == channels_.end()) return false;
  auto copy = channel->second.copies.find(at);
  return copy != channel->second.copies.end() && copy->second.path == of;
}

}  // namespace tavlen::notes
