#include "pictures/picture_census.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/atomic_writer.h"
#include "base/pieces.h"
#include "base/sha256.h"
#include "base/whole_file.h"
#include "json/reader.h"
#include "json/writer.h"
#include "notes/file_types.h"
#include "pictures/picture_paths.h"
#include "pictures/picture_writing.h"
#include "platform/beneath.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "platform/walk.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecordPath = ".context/picture-sync.json";

std::int64_t unix_ms_from_ns(std::int64_t ns) {
  if (ns < 0) return 0;
  return ns / 1'000'000;
}

// Pictures held for hashing at most, and folders they may hold open, before the batch is hashed.
constexpr std::size_t kHashBatch = 64;
constexpr std::size_t kHashFolders = 16;
// Bytes a batch may add up to: each picture is read whole to be hashed, and the threads read side
// by side, so this bounds what the hashing holds at once (with the last picture taken in).
constexpr std::int64_t kHashBytes = 64 << 20;

// A picture to hash: its folder stays open until the batch is hashed.
struct ToHash {
  std::shared_ptr<platform::FileHandle> folder;
  std::string name;
  Known row;  // its sha256 is filled by the hashing
  bool read = false;
};

struct Walk {
  const notes::FileTypeList& list;
  const std::unordered_map<std::string_view, const Known*>& known;
  PictureCensus& census;
  std::vector<ToHash> to_hash;
  std::size_t folders_held = 0;
  std::int64_t bytes_held = 0;
};

// Reads and hashes the pictures held, a few threads side by side, and takes them into the census.
void hash_held(Walk& walk) {
  auto& held = walk.to_hash;
  base::run_pieces(held.size(), 4, [&held](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      auto bytes = base::read_whole_file_at(held[i].folder->fd(), held[i].name);
      if (!bytes) continue;
      held[i].row.sha256 = base::sha256_hex(*bytes);
      held[i].read = true;
    }
  });
  for (ToHash& file : held) {
    if (file.read) {
      walk.census.pictures.push_back(std::move(file.row));
    } else {
      walk.census.unreadable.push_back(std::move(file.row.path));
    }
  }
  held.clear();
  walk.folders_held = 0;
  walk.bytes_held = 0;
}

void census_file(Walk& walk, const std::shared_ptr<platform::FileHandle>& folder, const std::string& name,
                 const std::string& rel) {
  if (!is_picture_path(walk.list, rel)) return;
  auto status = platform::entry_status_at(folder->fd(), name);
  if (!status || status->kind != platform::EntryKind::File) return;
  if (status->size > kWriteLimit) {
    walk.census.too_big.push_back(rel);
    return;
  }
  const std::int64_t mtime_ms = unix_ms_from_ns(status->modified_ns);
  if (auto row = walk.known.find(rel); row != walk.known.end() && row->second->size == status->size &&
                                       row->second->mtime_ms == mtime_ms) {
    walk.census.pictures.push_back({rel, status->size, mtime_ms, row->second->sha256});
    return;
  }
  if (walk.to_hash.empty() || walk.to_hash.back().folder != folder) ++walk.folders_held;
  walk.to_hash.push_back({folder, name, {rel, status->size, mtime_ms, {}}});
  walk.bytes_held += static_cast<std::int64_t>(status->size);
  if (walk.to_hash.size() >= kHashBatch || walk.folders_held >= kHashFolders || walk.bytes_held >= kHashBytes) {
    hash_held(walk);
  }
}

void census_pictures_in(Walk& walk, platform::FileHandle root) {
  // A folder waiting to be listed holds the folder above it open, which closes when its last
  // waiting folder is taken: no more folders are open at once than the tree is deep.
  struct Pending {
    std::shared_ptr<platform::FileHandle> parent;  // null for the root
    std::string name;                              // in the parent, as on disk
    std::string rel;                               // "" for the root
  };
  std::vector<Pending> stack;
  auto list = [&](platform::FileHandle opened, const std::string& prefix) {
    auto entries = platform::list_folder_at(opened.fd());
    if (!entries) {
      if (!prefix.empty()) walk.census.unreadable.push_back(prefix + "/");
      return;
    }
    auto folder = std::make_shared<platform::FileHandle>(std::move(opened));
    for (const auto& entry : *entries) {
      const std::string name = platform::lossy_utf8(entry.name);
      if (vaults::is_ignored_dir_name(name) || entry.kind == platform::EntryKind::Link) continue;
      std::string rel = prefix.empty() ? name : prefix + "/" + name;
      if (entry.kind == platform::EntryKind::Folder) {
        stack.push_back({folder, entry.name, std::move(rel)});
      } else if (entry.kind == platform::EntryKind::File) {
        census_file(walk, folder, entry.name, rel);
      }
    }
  };
  list(std::move(root), "");
  while (!stack.empty()) {
    Pending here = std::move(stack.back());
    stack.pop_back();
    auto below = platform::open_folder_beneath(here.parent->fd(), here.name, false);
    here.parent.reset();
    if (below) {
      list(std::move(*below), here.rel);
    } else if (below.error().kind != platform::BeneathFailure::Link &&
               below.error().kind != platform::BeneathFailure::Missing) {
      walk.census.unreadable.push_back(here.rel + "/");
    }
  }
}

}  // namespace

PictureCensus run_picture_census(const fs::path& root, const std::vector<Known>& known) {
  std::unordered_map<std::string_view, const Known*> by_path;
  by_path.reserve(known.size());
  for (const Known& row : known) by_path[row.path] = &row;
  auto list = notes::file_types_for_folder(root);
  PictureCensus census;
  if (auto opened = platform::open_folder(root)) {
    Walk walk{*list, by_path, census, {}, 0};
    census_pictures_in(walk, std::move(*opened));
    hash_held(walk);
  }
  std::stable_sort(census.pictures.begin(), census.pictures.end(),
                   [](const Known& a, const Known& b) { return a.path < b.path; });
  std::sort(census.too_big.begin(), census.too_big.end());
  std::sort(census.unreadable.begin(), census.unreadable.end());
  return census;
}

std::string write_picture_census(const PictureCensus& census) {
  json::Writer w;
  w.begin_object();
  w.key("pictures");
  w.begin_array();
  for (const Known& row : census.pictures) {
    w.begin_object();
    w.key("path");
    w.string(row.path);
    w.key("size");
    w.unsigned_integer(row.size);
    w.key("mtimeMs");
    w.integer(row.mtime_ms);
    w.key("sha256");
    w.string(row.sha256);
    w.end_object();
  }
  w.end_array();
  for (auto [key, list] : {std::pair{"tooBig", &census.too_big}, std::pair{"unreadable", &census.unreadable}}) {
    w.key(key);
    w.begin_array();
    for (const auto& path : *list) w.string(path);
    w.end_array();
  }
  w.end_object();
  return w.take();
}

std::expected<std::optional<std::string>, std::string> read_picture_record(const fs::path& root) {
  // Read through the channel's folders by descriptor: a `.context` that is a link is not followed.
  auto entry = vaults::open_channel_entry(root, kRecordPath);
  if (!entry) {
    using Kind = vaults::ChannelEntryError::Kind;
    if (entry.error().kind == Kind::missing || entry.error().kind == Kind::no_root) return std::nullopt;
    return std::unexpected(std::move(entry.error().text));
  }
  if (entry->status.kind == platform::EntryKind::Missing) return std::nullopt;
  auto text = base::read_whole_file_at(entry->folder.fd(), entry->name);
  if (!text) {
    if (text.error().kind == base::FileReadFailure::Kind::missing) return std::nullopt;
    return std::unexpected(std::move(text.error().text));
  }
  if (!platform::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

std::expected<void, std::string> write_picture_record(const fs::path& root, std::string_view text) {
  if (auto parsed = json::parse(text); !parsed) return std::unexpected("picture record: " + parsed.error());
  if (auto folder = check_channel_folder(root); !folder) return std::unexpected(std::move(folder.error()));
  // `.context` is made or opened below the root without following a link, and the record is
  // written by name in it; a link at the record's own name is replaced, never followed.
  auto entry = vaults::open_channel_entry(root, kRecordPath, {.make_folders = true, .refuse_link = false});
  if (!entry) {
    // The root went away after the check above.
    if (entry.error().kind == vaults::ChannelEntryError::Kind::no_root)
      if (auto folder = check_channel_folder(root); !folder) return folder;
    return std::unexpected(std::move(entry.error().text));
  }
  return base::write_file_atomically_at(entry->folder.fd(), entry->name, text);
}

}  // namespace tavlen::pictures
