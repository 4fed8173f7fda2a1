/*
 * Decides which type a file in a channel has, keeps a list of types per folder, and serves the
 * commands that replace that list or read and change a file's execute mark. A list arrives as
 * JSON, is checked by parse_file_type_list and goes into a process-wide registry; classification
 * then matches a relative path against the entries of the list it is given. Registered lists are
 * immutable and shared by pointer, so a reader keeps a consistent one while another thread
 * replaces it. Folders without a list of their own get the built-in one. When the added text types
 * change, the channel is indexed again on its own queue.
 */
#include "notes/file_types.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "base/ascii.h"
#include "base/unicode_text.h"
#include "core/args.h"
#include "core/dispatcher.h"
#include "core/log_scrub.h"
#include "index/index_db.h"
#include "index/index_log.h"
#include "index/rebuild.h"
#include "json/writer.h"
#include "notes/note_file_writer.h"
#include "platform/beneath.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "vaults/channel_call.h"
#include "vaults/channel_paths.h"
#include "vaults/ignored_folder_names.h"
#include "vaults/vault_state.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

using records::EntryBy;

using base::ascii_lower;
using base::equal_ignoring_ascii_case;
using base::is_ascii_alnum;

// Extensions that classify_file_type refuses before it looks at any entry. parse_file_type_list
// still accepts an entry for one of them; it just never matches. They are compared exactly, so the
// text must be in lower case already.
constexpr std::array<std::string_view, 19> kNeverAllowed = {
    "exe", "msi", "dll", "com", "scr", "dmg", "pkg", "app", "deb", "rpm",
    "apk", "ipa", "jar", "docm", "xlsm", "pptm", "dotm", "xltm", "potm"};

bool is_never_allowed(std::string_view lowered_extension) {
  for (auto never : kNeverAllowed)
    if (lowered_extension == never) return true;
  return false;
}

// The lowered text after the name's last dot, when that dot is neither first nor last.
std::optional<std::string> extension_of(std::string_view name) {
  // notes.tar.GZ gives gz, while README, .gitignore and a name ending in a dot give nothing.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return ascii_lower(name.substr(dot + 1));
}

// Takes 1 to 32 characters starting with a letter or digit. A dot is refused, so tar.gz is no
// valid extension, in keeping with extension_of, which yields only what follows the last dot.
bool valid_extension(std::string_view match) {
  if (match.empty() || match.size() > 32 || !is_ascii_alnum(match.front())) return false;
  for (char c : match)
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '_') return false;
  return true;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Accepts a single file name, never a path, since both kinds of slash are among the refused
// characters. UTF-8 is checked first, so the loop below decodes only whole sequences.
bool valid_name(std::string_view match) {
  if (match.empty() || match == "." || match == ".." || !platform::is_valid_utf8(match)) return false;
  if (match.back() == ' ' || match.back() == '.') return false;
  std::size_t utf16_units = 0;
  for (std::size_t i = 0; i < match.size();) {
    char32_t c = base::next_code_point(match, i);
    // Length is counted in UTF-16 units, where a code point from 0x10000 up takes two: 128 emoji
    // of one code point each make 256 units and are refused.
    utf16_units += c >= 0x10000 ? 2 : 1;
    if (is_control(c) || std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos)
      return false;
  }
  return utf16_units <= 255;
}

// The text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Only the part before the first invalid byte is shown; one replacement mark at the end stands
  // for all the rest.
  std::string_view valid = text.substr(0, platform::scan_utf8(text).valid_up_to);
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t start = i;
    char32_t c = base::next_code_point(valid, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (is_control(c)) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          out += "}";
        } else {
          out.append(valid.substr(start, i - start));
        }
    }
  }
  if (valid.size() != text.size()) out += "\\u{fffd}";
  out += "\"";
  return out;
}

// ---- the registry

// A folder path as a key: its components joined by "/", so that repeated and trailing separators
// (and "." components) make no difference. Letter case counts.
std::string folder_key(const fs::path& folder) {
  // /home//a/./b/ becomes /home/a/b. A .. component is kept as it stands, because resolving it
  // correctly needs the disk; canonical_key does that.
  std::string_view text = folder.native();
  std::string key;
  if (!text.empty() && text.front() == '/') key = "/";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    std::string_view part = text.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      // The key for the root already ends in a slash, so the first component must not get a second
      // one.
      if (!key.empty() && key.back() != '/') key.push_back('/');
      key.append(part);
    }
    start = slash + 1;
  }
  return key;
}

// Resolves links and .. components on disk, so the folder must exist. Any failure gives no key
// instead of an exception.
std::optional<std::string> canonical_key(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return folder_key(canonical);
}

using ListHandle = std::shared_ptr<const FileTypeList>;

// Maps folder keys to lists; one list may stand under two keys. find and empty take the lock
// themselves, and a shared_mutex is not recursive, so a thread that holds it must not call them.
struct Registry {
  std::shared_mutex lock;
  std::unordered_map<std::string, ListHandle> lists;

  std::optional<ListHandle> find(const std::string& key) {
    std::shared_lock hold(lock);
    auto found = lists.find(key);
    if (found == lists.end()) return std::nullopt;
    // Copies the handle while the lock is held, so the list outlives a replacement that comes
    // right after.
    return found->second;
  }
  bool empty() {
    std::shared_lock hold(lock);
    return lists.empty();
  }
};

// Lives until the process ends: watcher threads may still look up while it exits.
Registry& registry() {
  static Registry* const made = new Registry;
  return *made;
}

const ListHandle& default_handle() {
  // This form of shared_ptr points at the static list without owning it, so nothing is ever
  // deleted. Its address is that of default_file_types, which added_note_types_for relies on.
  static const ListHandle shared(ListHandle(), &default_file_types());
  return shared;
}

// ---- the commands

#define TAVLEN_ARG(type, name, key)                    \
  auto name = core::arg<type>(call, key);              \
  if (!name) return call.responder.error(std::move(name.error()))

}  // namespace

// One bad entry refuses the whole list. Extensions are stored in lower case, while names stay as
// given, because they are compared exactly.
std::expected<FileTypeList, std::string> parse_file_type_list(std::string_view json_text) {
  auto read = json::read_text<FileTypeList>(json_text);
  if (!read) return std::unexpected("not a list of file types: " + read.error());
  for (records::Entry& entry : read->entries) {
    bool valid;
    if (entry.by == EntryBy::extension) {
      entry.match = ascii_lower(entry.match);
      valid = valid_extension(entry.match);
    } else {
      valid = valid_name(entry.match);
    }
    if (!valid) return std::unexpected("not a file type: " + debug_quoted(entry.match));
  }
  return std::move(*read);
}

// Built once, on first use, and at the same address for the whole run. That address serves as the
// mark of the built-in list, so this must keep returning a reference to the one object.
const FileTypeList& default_file_types() {
  static const FileTypeList list = [] {
    FileTypeList made;
    auto add = [&](std::string_view group, records::EntryKind kind,
                   std::initializer_list<std::string_view> matches) {
      for (auto m : matches)
        made.entries.push_back(
            records::Entry{std::string(m), EntryBy::extension, kind, std::string(group), false});
    };
    add("notes", records::EntryKind::text, {"md", "markdown", "mdx", "txt", "html", "htm", "canvas"});
    add("pictures", records::EntryKind::file, {"png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "pdf"});
    add("obsidian", records::EntryKind::text, {"json", "yaml", "yml", "base"});
    return made;
  }();
  return list;
}

// The first match wins, so the order of entries matters when an extension appears twice. The
// result points into entries and is valid only as long as that vector is unchanged.
const records::Entry* find_entry_ignoring_case(const std::vector<records::Entry>& entries,
                                               std::string_view extension) {
  for (const auto& entry : entries)
    if (entry.by == EntryBy::extension && equal_ignoring_ascii_case(entry.match, extension))
      return &entry;
  return nullptr;
}

// Gives the entry that makes the path a known type, or null when the path is malformed, lies in an
// ignored folder or matches nothing. The result points into entries, so the caller must keep the
// list alive.
const records::Entry* classify_file_type(const std::vector<records::Entry>& entries,
                                         std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string_view::npos)
    return nullptr;
  std::string_view name;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = relative.find('/', start);
    std::string_view segment = relative.substr(start, slash == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : slash - start);
    // An empty segment comes from a doubled or trailing slash, so a//b.md and a/ are both refused,
    // as is any path that uses .. to climb.
    if (segment.empty() || segment == "." || segment == "..") return nullptr;
    if (slash == std::string_view::npos) {
      name = segment;
      break;
    }
    // Reached only for folder segments; the last segment has already left the loop, so a file may
    // bear such a name.
    if (vaults::is_ignored_dir_name(segment)) return nullptr;
    start = slash + 1;
  }
  auto extension = extension_of(name);
  // Comes before both lookups, so even an entry with the exact name setup.exe cannot admit that
  // file.
  if (extension && is_never_allowed(*extension)) return nullptr;
  // An exact name goes before an extension, wherever the two stand in the list.
  for (const auto& entry : entries)
    if (entry.by == EntryBy::name && entry.match == name) return &entry;
  // Names that start with a dot match by full name only: .draft.md is no note just because md is
  // listed.
  if (!extension || name.front() == '.') return nullptr;
  return find_entry_ignoring_case(entries, *extension);
}

bool is_file_type_off(const FileTypeList& list, std::string_view relative) {
  // An active entry wins: a path that has a type is not off, even when the off list holds its name
  // or extension.
  if (classify_file_type(list.entries, relative) != nullptr) return false;
  std::size_t slash = relative.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  for (const auto& off : list.off)
    if (off.by == EntryBy::name && off.match == name) return true;
  auto extension = extension_of(name);
  if (!extension || name.front() == '.' || is_never_allowed(*extension)) return false;
  for (const auto& off : list.off)
    if (off.by == EntryBy::extension && equal_ignoring_ascii_case(off.match, *extension)) return true;
  return false;
}

// Stores the list under the path as given and, when it differs, under the canonical path. A folder
// reached through a link is then found by either spelling, and both keys share one list. An
// earlier list for the folder is replaced.
void register_file_types(const fs::path& folder, FileTypeList list) {
  std::vector<std::string> names;
  for (const auto& entry : list.entries)
    if (entry.by == EntryBy::name) names.push_back(entry.match);
  for (const auto& off : list.off)
    if (off.by == EntryBy::name) names.push_back(off.match);
  // Handed over before the list is stored, so the names are known by the time another thread can
  // find the list.
  core::remember_file_names(names);

  auto handle = std::make_shared<const FileTypeList>(std::move(list));
  std::string key = folder_key(folder);
  // Resolved before the lock is taken, so a slow disk does not hold up threads that look up lists.
  auto canonical = canonical_key(folder);
  Registry& shared = registry();
  std::unique_lock hold(shared.lock);
  shared.lists.insert_or_assign(key, handle);
  if (canonical && *canonical != key) shared.lists.insert_or_assign(*canonical, handle);
}

std::shared_ptr<const FileTypeList> file_types_for_folder(const fs::path& folder) {
  Registry& shared = registry();
  // The path as spelled is tried first because it needs no disk access; the canonical path is only
  // the fallback.
  if (auto found = shared.find(folder_key(folder))) return *found;
  // Nothing registered at all: the built-in list, without asking the disk for a canonical path.
  if (shared.empty()) return default_handle();
  // Finds a folder that is now spelled differently from when it was registered, for instance
  // through another link.
  if (auto canonical = canonical_key(folder))
    if (auto found = shared.find(*canonical)) return *found;
  return default_handle();
}

namespace {

// Compares only how an entry matches and what it matches, so an md entry with another kind or
// group still counts as built in.
bool built_in_type(const records::Entry& entry) {
  for (const records::Entry& known : default_file_types().entries)
    if (known.by == entry.by && known.match == entry.match) return true;
  return false;
}

bool adds_note_types(const FileTypeList& list) {
  for (const records::Entry& entry : list.entries)
    if (entry.kind == records::EntryKind::text && !built_in_type(entry)) return true;
  return false;
}

}  // namespace

// The kind is taken from the entry in this list, so an extension listed here as a plain file is no
// note.
bool is_added_note_type(const FileTypeList& list, std::string_view relative) {
  const records::Entry* type = classify_file_type(list.entries, relative);
  return type != nullptr && type->kind == records::EntryKind::text && !built_in_type(*type);
}

// Has three outcomes: no value when the built-in list applies, an empty function when the folder's
// own list adds no text type, and otherwise a test for relative paths. Callers must check the
// function before using it, since calling an empty std::function throws.
std::optional<std::function<bool(std::string_view)>> added_note_types_for(const fs::path& channel) {
  std::shared_ptr<const FileTypeList> list = file_types_for_folder(channel);
  // Compares addresses, not contents: a registered list that equals the built-in one still counts
  // as the folder's own.
  if (list.get() == &default_file_types()) return std::nullopt;
  if (!adds_note_types(*list)) return std::function<bool(std::string_view)>();
  // The test holds a share of the list, so it stays valid, with the types it started with, after a
  // new list is registered.
  return [list = std::move(list)](std::string_view relative) { return is_added_note_type(*list, relative); };
}

namespace {

// The text types a list adds to the built-in ones, in list order.
std::vector<records::Entry> added_text_types(const FileTypeList& list) {
  std::vector<records::Entry> added;
  for (const records::Entry& entry : list.entries)
    if (entry.kind == records::EntryKind::text && !built_in_type(entry)) added.push_back(entry);
  return added;
}

// Files that became notes are indexed and files that stopped being notes leave the index: one
// rebuild, on the channel's queue, so it comes after the commands already waiting there.
void reindex_for_note_types(vaults::VaultServices services, fs::path root) {
  // The queue is copied out first, because the next statement moves services into the task.
  const core::SerialQueue queue = services->queue;
  queue.post([services = std::move(services), root = std::move(root)] {
    auto held = vaults::lock_channel_database<index::IndexDb>(services);
    if (!held) return;
    index::index_log(index::LogLevel::Info, "[index] the channel's note types changed; indexing again");
    // A failure is only logged: the command that asked for the rebuild does not wait for it.
    if (auto rebuilt = index::rebuild(held->db(), root); !rebuilt) {
      index::index_log(index::LogLevel::Warn,
                       "[index] indexing for the new note types failed: " + rebuilt.error().text);
    }
  });
}

}  // namespace

// Checks the new list, registers it for the guarded channel and answers its version number. A list
// that does not parse leaves the old one in force.
void set_file_types_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(json::Value, list, "list");
  auto guarded = vaults::guard_call(call, app, vaults::PinArgs::epoch_and_vault);
  if (!guarded) return;
  // The argument goes back to text so that it passes through the one parser that checks and lowers
  // entries.
  auto parsed = parse_file_type_list(json::write_compact(*list));
  if (!parsed) return call.responder.error(std::move(parsed.error()));
  // Read now because the list is moved into the registry below.
  const std::uint64_t version = parsed->version;
  // Must come before the registration; afterwards the lookup would return the new list and no
  // change would ever show. The comparison includes order, so reordering added types also counts
  // as a change.
  const bool notes_changed = added_text_types(*file_types_for_folder(guarded->root)) != added_text_types(*parsed);
  register_file_types(guarded->root, std::move(*parsed));
  // Only queues the work, so the answer below does not wait for indexing.
  if (notes_changed && guarded->services) reindex_for_note_types(std::move(guarded->services), guarded->root);
  call.responder.json(std::to_string(version));
}

namespace {

constexpr std::uint32_t kExecuteBits = 0111;
constexpr std::uint32_t kOwnerExecute = 0100;

}  // namespace

// Answers true once the file has the wanted mode, including when it had it before, and false when
// the path is missing or is no regular file. Other failures answer an error.
void set_note_executable_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, rel_path, "relPath");
  TAVLEN_ARG(bool, executable, "executable");
  vaults::answer_on_root(
      call, app, vaults::PinArgs::epoch_and_vault, [&](const fs::path& root) -> vaults::JsonAnswer {
        // A change like any other: the channel's folder itself and the folders the app leaves
        // alone (.context, .git ...) are refused.
        auto entry = open_changeable_entry(root, *rel_path);
        if (!entry) {
          if (entry.error().kind == vaults::ChannelEntryError::Kind::missing) return "false";
          return std::unexpected(entry.error().text);
        }
        if (entry->status.kind != platform::EntryKind::File) return "false";
        auto file = platform::open_regular_file_at(entry->folder.fd(), entry->name);
        if (!file) {
          // The entry can vanish or be replaced between the look-up and this open, so both cases
          // are tested again.
          if (file.error().not_regular || file.error().error_number == ENOENT) return "false";
          return std::unexpected(platform::os_error_text(file.error().error_number));
        }
        // Executable for each of owner, group and others who may read it, as `chmod +x` under a
        // usual umask; taking the mark away takes every execute bit.
        std::uint32_t mode = file->mode;
        // A right shift by two turns each read bit into the execute bit of the same group: 0644
        // becomes 0755 and 0640 becomes 0750. Taking the mark away turns 0755 into 0644.
        std::uint32_t wanted = *executable ? mode | ((mode & 0444) >> 2) | kOwnerExecute : mode & ~kExecuteBits;
        // With nothing to change no call is made, so this succeeds even where the user may not
        // alter the mode.
        if (wanted != mode) {
          if (auto set = platform::set_file_mode(file->file.fd(), wanted); !set)
            return std::unexpected(platform::os_error_text(set.error()));
        }
        return "true";
      });
}

// Answers an object from path to flag, such as {"run.sh":true}. Paths that cannot be opened or are
// no regular files are left out, so a caller can tell them from files that are not executable.
void note_executable_states_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::vector<std::string>, rels, "rels");
  vaults::answer_on_root(
      call, app, vaults::PinArgs::epoch_and_vault, [&](const fs::path& root) -> vaults::JsonAnswer {
        json::Writer w;
        w.begin_object();
        for (const auto& rel : *rels) {
          auto entry = vaults::open_channel_entry(root, rel);
          // Skipping has to happen before the key is written, since the writer expects a value
          // after each key.
          if (!entry || entry->status.kind != platform::EntryKind::File) continue;
          w.key(rel);
          // Looks at the owner's bit alone, which set_note_executable_command sets whenever it
          // turns the mark on.
          w.boolean((entry->status.mode & kOwnerExecute) != 0);
        }
        w.end_object();
        return w.take();
      });
}

}  // namespace tavlen::notes
