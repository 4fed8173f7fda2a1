/*
 * Unpacks a gzip-compressed tar file into a new folder, reading it once from front to back.
 * unpack_package opens the archive, makes the folder and hands both to unpack_into, which walks
 * the 512-byte headers, checks each one's checksum, turns its name into a path below the target
 * through inner_name, and writes the contents. Each step must consume exactly its entry's bytes,
 * padding included, or the next header would be read from the wrong place. The first error ends
 * the walk, and unpack_package then removes the folder.
 */
#include "update/package_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os_error.h"

namespace tavlen::update {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kBlock = 512;

struct GzCloser {
  // gzclose also closes the descriptor that gzdopen took over, so it must not be closed a second
  // time.
  void operator()(gzFile f) const { gzclose(f); }
};
using Gz = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

// Reads exactly `n` bytes; false at the end of the archive or on an error.
bool read_exactly(gzFile in, void* into, std::size_t n) {
  auto* at = static_cast<unsigned char*>(into);
  while (n > 0) {
    // gzread takes an unsigned count and returns an int, so requests are capped at 1 MiB; the loop
    // collects the pieces until `n` is reached.
    int got = gzread(in, at, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 20)));
    if (got <= 0) return false;
    at += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string field(const unsigned char* block, std::size_t at, std::size_t length) {
  const char* start = reinterpret_cast<const char*>(block + at);
  // A tar field that is filled completely has no closing zero byte, hence the bounded length.
  return std::string(start, strnlen(start, length));
}

// Reads a tar number: leading spaces, octal digits, then only spaces or zero bytes. "644" goes 6,
// 52, 420. A field without digits gives nothing, and the longest one read here, 12 digits, needs
// 36 bits and cannot overflow.
std::optional<std::uint64_t> octal(const unsigned char* block, std::size_t at, std::size_t length) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < length && block[at + i] == ' ') ++i;
  bool any = false;
  for (; i < length && block[at + i] >= '0' && block[at + i] <= '7'; ++i) {
    value = value * 8 + (block[at + i] - '0');
    any = true;
  }
  for (; i < length; ++i) {
    if (block[at + i] != ' ' && block[at + i] != '\0') return std::nullopt;
  }
  if (!any) return std::nullopt;
  return value;
}

bool checksum_fits(const unsigned char* block) {
  auto stored = octal(block, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  // The checksum is defined with its own eight bytes counted as spaces, since its value was not
  // known while summing; they add 8 * 32 = 256.
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
  return sum == *stored;
}

// The part of an entry's name below the top folder, checked: "" for the top folder itself.
std::expected<std::string, std::string> inner_name(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  while (!name.empty() && name.back() == '/') name.pop_back();
  // Stripping comes first, so "./tavlen/bin/" is judged as "tavlen/bin" and yields "bin".
  if (name.empty() || name.front() == '/') return std::unexpected("an entry has an absolute or empty name");
  std::string_view rest = name;
  std::size_t slash = rest.find('/');
  // The whole first part is compared, so "tavlen-old/x" does not pass as the top folder.
  if (rest.substr(0, slash) != kPackageTopFolder) {
    return std::unexpected("the entry " + name + " is outside the folder " + std::string(kPackageTopFolder));
  }
  if (slash == std::string_view::npos) return std::string();
  rest.remove_prefix(slash + 1);
  for (std::string_view left = rest; !left.empty();) {
    std::size_t end = left.find('/');
    std::string_view part = left.substr(0, end);
    // An empty part, as in "a//b", is refused with the dots; what is returned can therefore only
    // lead downwards from the target folder.
    if (part.empty() || part == "." || part == "..") return std::unexpected("the entry " + name + " has a . or .. part");
    if (end == std::string_view::npos) break;
    left.remove_prefix(end + 1);
  }
  return std::string(rest);
}

std::expected<void, std::string> unpack_into(gzFile in, const fs::path& into, std::uint64_t max_bytes) {
  std::array<unsigned char, kBlock> block{};
  std::uint64_t total = 0;
  std::string long_name;
  bool ended = false;
  std::vector<unsigned char> buffer(1 << 16);
  while (read_exactly(in, block.data(), kBlock)) {
    // A block of zeros marks the end of a tar archive. It must be tested before the checksum,
    // which a zero block would fail.
    if (std::all_of(block.begin(), block.end(), [](unsigned char c) { return c == 0; })) {
      ended = true;
      break;
    }
    if (!checksum_fits(block.data())) return std::unexpected(std::string("an entry's header is damaged"));
    auto size = octal(block.data(), 124, 12);
    if (!size) return std::unexpected(std::string("an entry's size is not readable"));
    const char type = static_cast<char>(block[156]);
    std::string name;
    if (type == 'L') {
      // A GNU long name: the next entry's name, in this entry's contents.
      if (*size > 4096) return std::unexpected(std::string("an entry's name is too long"));
      // Contents fill whole blocks, so the size is rounded up: 600 bytes give (600 + 511) / 512 *
      // 512 = 1024. Reading all of it leaves the stream at the next header.
      std::vector<char> text((*size + kBlock - 1) / kBlock * kBlock);
      if (!read_exactly(in, text.data(), text.size())) return std::unexpected(std::string("the archive ends early"));
      long_name.assign(text.data(), strnlen(text.data(), *size));
      continue;
    }
    if (!long_name.empty()) {
      // The exchange empties long_name, so it applies to one entry only.
      name = std::exchange(long_name, {});
    } else {
      name = field(block.data(), 0, 100);
      // The ustar format splits a path longer than 100 bytes into a prefix and a name, which are
      // joined again here.
      if (std::memcmp(block.data() + 257, "ustar", 5) == 0) {
        std::string prefix = field(block.data(), 345, 155);
        if (!prefix.empty()) name = prefix + "/" + name;
      }
    }
    auto inner = inner_name(name);
    if (!inner) return std::unexpected(inner.error());
    const fs::path target = inner->empty() ? into : into / *inner;
    if (type == '5') {
      if (*size != 0) return std::unexpected("the folder entry " + name + " has contents");
      // EEXIST is accepted because unpack_package has already made the top folder, and an archive
      // may list a folder twice.
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected("could not make the folder " + *inner + ": " + platform::last_os_error_text());
      }
      continue;
    }
    if (type != '0' && type != '\0') return std::unexpected("the entry " + name + " is not a file or a folder");
    if (inner->empty()) return std::unexpected(std::string("the top entry is not a folder"));
    total += *size;
    // The size in the header is counted before the file is created, so an entry that would pass
    // the limit writes nothing.
    if (total > max_bytes) return std::unexpected(std::string("it unpacks to more than the largest package allowed"));
    // Only the executable bits matter: 0700 becomes 0755 and 0600 becomes 0644, and other bits,
    // such as setuid, are dropped.
    auto mode = octal(block.data(), 100, 8).value_or(0644);
    // O_EXCL with O_NOFOLLOW: a second entry of one name, or one through a folder made a link, fails.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode & 0111) ? 0755 : 0644);
    if (fd < 0) return std::unexpected("could not write " + *inner + ": " + platform::last_os_error_text());
    std::uint64_t left = *size;
    bool ok = true;
    while (left > 0 && ok) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (!read_exactly(in, buffer.data(), n)) {
        ::close(fd);
        return std::unexpected(std::string("the archive ends early"));
      }
      for (std::size_t done = 0; done < n;) {
        // write may take fewer bytes than asked or be interrupted by a signal, so it goes on from
        // `done` until the piece is written.
        ssize_t w = ::write(fd, buffer.data() + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = false;
          break;
        }
        done += static_cast<std::size_t>(w);
      }
      left -= n;
    }
    // close can report a write error that came late, so its result counts as well.
    const int closed = ::close(fd);
    if (!ok || closed != 0) return std::unexpected("could not write " + *inner + ": " + platform::last_os_error_text());
    // A 1000-byte file leaves 1000 % 512 = 488 in its last block, so 24 bytes are skipped; the
    // outer % turns 512 into 0 when the size is a multiple of 512.
    const std::uint64_t padding = (kBlock - *size % kBlock) % kBlock;
    if (padding > 0 && !read_exactly(in, block.data(), padding)) {
      return std::unexpected(std::string("the archive ends early"));
    }
  }
  // The loop also ends when no full header could be read; only the zero block proves that the
  // archive is complete.
  if (!ended) return std::unexpected(std::string("the archive ends early"));
  return {};
}

}  // namespace

std::expected<void, std::string> unpack_package(const fs::path& archive, const fs::path& into, std::uint64_t max_bytes) {
  auto fail = [](std::string why) { return std::unexpected("the update package could not be unpacked: " + why); };
  int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::last_os_error_text());
  Gz in(gzdopen(fd, "rb"));
  // gzdopen owns the descriptor only when it succeeds; on failure it is still ours to close.
  if (!in) {
    ::close(fd);
    return fail("it is not a gzip file");
  }
  // This fails when the folder exists, and returns before the removal below, so a folder made by
  // someone else is never deleted.
  if (::mkdir(into.c_str(), 0755) != 0) return fail("could not make " + into.string() + ": " + platform::last_os_error_text());
  auto unpacked = unpack_into(in.get(), into, max_bytes);
  if (!unpacked) {
    std::error_code ec;
    fs::remove_all(into, ec);
    return fail(unpacked.error());
  }
  return {};
}

}  // namespace tavlen::update
