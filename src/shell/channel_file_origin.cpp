#include "shell/channel_file_origin.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "core/args.h"
#include "json/writer.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "vaults/channel_call.h"
#include "vaults/channel_paths.h"
#include "vaults/scope_grants.h"

namespace tavlen::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kLifetime = std::chrono::minutes(5);
constexpr std::uint64_t kLargestFile = 268'435'456;  // what one answer holds in memory at most
constexpr std::size_t kMostPathsAtOnce = 10'000;

struct Capability {
  fs::path root;
  std::string rel;
  Clock::time_point expires;
};

std::mutex& table_lock() {
  static auto* const lock = new std::mutex;
  return *lock;
}
std::map<std::string, Capability, std::less<>>& table() {
  static auto* const map = new std::map<std::string, Capability, std::less<>>;
  return *map;
}
// The table's keys in the order they were made. Every address lives as long as the next, so this
// is also the order they expire in: the sweep pops expired keys from the front and stops at the
// first live one, rather than walking the whole table on every call.
std::deque<std::string>& made_order() {
  static auto* const keys = new std::deque<std::string>;
  return *keys;
}

std::optional<std::string> new_capability() {
  std::array<std::uint8_t, 32> bytes{};
  if (!platform::fill_random_bytes(bytes)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) out += kHex[b >> 4], out += kHex[b & 15];
  return out;
}

std::string content_type_of(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::string, std::less<>> kTypes{
      {".png", "image/png"},   {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".svg", "image/svg+xml"}, {".avif", "image/avif"}, {".pdf", "application/pdf"}};
  auto found = kTypes.find(ext);
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

AssetAnswer refusal(int status, std::string text) {
  AssetAnswer answer;
  answer.status = status;
  answer.content_type = "text/plain; charset=utf-8";
  answer.body = std::move(text);
  return answer;
}

}  // namespace

std::expected<std::string, std::string> channel_file_address(const fs::path& root, std::string_view rel) {
  if (auto path = vaults::resolve_in_channel(root, rel); !path) return std::unexpected(std::move(path.error()));
  auto capability = new_capability();
  if (!capability) return std::unexpected(std::string("no address could be made for the file"));
  std::lock_guard hold(table_lock());
  const auto now = Clock::now();
  while (!made_order().empty()) {
    auto oldest = table().find(made_order().front());
    if (oldest != table().end() && oldest->second.expires > now) break;
    if (oldest != table().end()) table().erase(oldest);
    made_order().pop_front();
  }
  table()[*capability] = Capability{root, std::string(rel), now + kLifetime};
  made_order().push_back(*capability);
  return std::string(kFilesPrefix) + *capability;
}

void channel_file_url_command(core::Call call, core::Managed& app) {
  auto rel = core::arg<std::optional<std::string>>(call, "relPath");
  if (!rel) return call.responder.error(std::move(rel.error()));
  auto rels = core::arg<std::optional<std::vector<std::string>>>(call, "relPaths");
  if (!rels) return call.responder.error(std::move(rels.error()));
  if (rel->has_value() == rels->has_value())
    return call.responder.error("channel_file_url takes either relPath or relPaths.");
  if (rels->has_value() && (*rels)->size() > kMostPathsAtOnce)
    return call.responder.error("channel_file_url takes at most " + std::to_string(kMostPathsAtOnce) + " paths at once.");
  vaults::answer_on_root(call, app, vaults::PinArgs::epoch_and_vault, [&](const fs::path& root) -> vaults::JsonAnswer {
    std::string out;
    if (rel->has_value()) {
      auto address = channel_file_address(root, **rel);
      if (!address) return std::unexpected(std::move(address.error()));
      json::append_string(out, *address);
      return out;
    }
    // A list answers in its order; a path the channel checks refuse gets null, the others still
    // get their addresses.
    out += '[';
    for (std::size_t i = 0; i < (*rels)->size(); ++i) {
      if (i > 0) out += ',';
      auto address = channel_file_address(root, (**rels)[i]);
      if (address) json::append_string(out, *address);
      else out += "null";
    }
    out += ']';
    return out;
  });
}

AssetAnswer answer_channel_file(std::string_view path, std::optional<std::string_view> fetch_site) {
  if (fetch_site && *fetch_site != "same-origin" && *fetch_site != "none")
    return refusal(403, "Channel files are shown only to the app's own page.");
  std::string_view key = path.substr(kFilesPrefix.size());
  std::optional<Capability> capability;
  {
    std::lock_guard hold(table_lock());
    auto found = table().find(key);
    if (found != table().end() && found->second.expires > Clock::now()) capability = found->second;
  }
  if (!capability) return refusal(404, "This file address is unknown or has expired.");
  auto canonical_root = platform::canonical_path(capability->root);
  if (!canonical_root || !vaults::scopes_allow(*canonical_root)) return refusal(403, "The channel is not open.");
  // Reached and read by descriptor from the checked root, never through a link, so a folder
  // swapped for one after the checks cannot lead the read outside the channel.
  auto entry = vaults::open_channel_entry(*canonical_root, capability->rel);
  if (!entry) {
    using Kind = vaults::ChannelEntryError::Kind;
    return refusal(entry.error().kind == Kind::missing ? 404 : 403, std::move(entry.error().text));
  }
  if (entry->status.kind == platform::EntryKind::File && entry->status.size > kLargestFile)
    return refusal(413, "The file is too large to show.");
  auto bytes = base::read_whole_file_at(entry->folder.fd(), entry->name, kLargestFile + 1);
  if (!bytes) return refusal(bytes.error().kind == base::FileReadFailure::Kind::missing ? 404 : 403, bytes.error().text);
  if (bytes->size() > kLargestFile) return refusal(413, "The file is too large to show.");
  AssetAnswer answer;
  answer.content_type = content_type_of(entry->path);
  answer.body = std::move(*bytes);
  // No script of the page's origin runs in a file's document. A PDF's document is not sandboxed
  // besides: the web view shows it in a frame of its own viewer, in an origin of its own, and that
  // frame would inherit the sandbox and run none of its scripts.
  std::string policy = "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'";
  if (answer.content_type != "application/pdf") policy += "; sandbox";
  answer.headers.emplace_back("Content-Security-Policy", std::move(policy));
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
  return answer;
}

}  // namespace tavlen::shell
