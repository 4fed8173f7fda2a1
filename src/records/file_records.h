// Records of files and folders inside a channel, as the file commands exchange them with the page:
// the file-tree node and the wiki-link answer (written only), the file-type rules and a template file
// (read only).
// camelCase keys; paths are channel-relative with "/" between segments. Plain values; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"

namespace tavlen::records {

// One file or folder as listed for the page. Written with the keys id, name, path, isDir, children,
// childrenLoaded, modified, textState, held: `children` always (null for a file), `textState` only
// when there is one, `held` only when not empty.
struct FileTreeNode {
  std::string id;    // the same text as `path`
  std::string name;  // the entry's own name; for a whole-tree root the channel folder's name
  std::string path;  // channel-relative; empty for the root
  bool is_dir = false;
  std::optional<std::vector<FileTreeNode>> children;  // a folder's listed entries; none for a file
  bool children_loaded = true;  // `children` holds everything listable (always true for a file)
  std::uint64_t modified = 0;   // last write, whole ms since 1970 UTC; 0 before 1970 or unreadable
  std::optional<std::string> text_state;  // "tooLarge" or "unknown", for unopened text-type files
  std::vector<std::string> held;  // whole-tree root only: text-type files that are not text, sorted
  bool is_link = false;  // a link in the channel, shown as itself so it can be removed; never followed
  friend bool operator==(const FileTreeNode&, const FileTreeNode&) = default;
};

// One note a wiki-link target resolves to.
struct WikilinkHit {
  std::string id;
  std::string path;
  friend bool operator==(const WikilinkHit&, const WikilinkHit&) = default;
};

// The answer of resolve_wikilink: {"kind":"note","value":hit}, {"kind":"ambiguous","value":[hits]}
// or {"kind":"broken"}.
struct WikilinkBroken {
  friend bool operator==(const WikilinkBroken&, const WikilinkBroken&) = default;
};
using WikilinkResolution = std::variant<WikilinkHit, std::vector<WikilinkHit>, WikilinkBroken>;

// How a file-type rule matches: by extension (without its dot) or by whole file name.
enum class EntryBy : std::uint8_t { extension, name };
// How files of a type are treated: opened as notes, or kept as files.
enum class EntryKind : std::uint8_t { text, file };

// One rule of the file-type list; every field required.
struct Entry {
  std::string match;
  EntryBy by = EntryBy::extension;
  EntryKind kind = EntryKind::text;
  std::string group;
  bool executable = false;  // kept for the page; the lookup does not use it
  friend bool operator==(const Entry&, const Entry&) = default;
};

// One rule switched off.
struct OffEntry {
  std::string match;
  EntryBy by = EntryBy::extension;
  friend bool operator==(const OffEntry&, const OffEntry&) = default;
};

// One file of a template to be written into a channel.
struct TemplateFile {
  std::string path;
  std::string content;
  friend bool operator==(const TemplateFile&, const TemplateFile&) = default;
};

}  // namespace tavlen::records

template <>
struct tavlen::json::Describe<tavlen::records::FileTreeNode> {
  using T = tavlen::records::FileTreeNode;
  static constexpr auto record = json::record<T>("FileTreeNode",
      json::field("id", &T::id),
      json::field("name", &T::name),
      json::field("path", &T::path),
      json::field("isDir", &T::is_dir),
      json::field("children", &T::children),
      json::field("childrenLoaded", &T::children_loaded),
      json::field("modified", &T::modified),
      json::field("textState", &T::text_state).omit_when_empty(),
      json::field("held", &T::held).omit_when_empty(),
      json::field("isLink", &T::is_link).omit_when_empty());
};

template <>
struct tavlen::json::Describe<tavlen::records::WikilinkHit> {
  using T = tavlen::records::WikilinkHit;
  static constexpr auto record = json::record<T>("WikilinkHit",
      json::field("id", &T::id),
      json::field("path", &T::path));
};

template <>
struct tavlen::json::Codec<tavlen::records::WikilinkResolution> {
  static void write(Writer& w, const tavlen::records::WikilinkResolution& v);
};

template <>
struct tavlen::json::Describe<tavlen::records::EntryBy> {
  using E = tavlen::records::EntryBy;
  static constexpr auto variants =
      std::to_array<json::Variant<E>>({{"extension", E::extension}, {"name", E::name}});
};

template <>
struct tavlen::json::Describe<tavlen::records::EntryKind> {
  using E = tavlen::records::EntryKind;
  static constexpr auto variants =
      std::to_array<json::Variant<E>>({{"text", E::text}, {"file", E::file}});
};

template <>
struct tavlen::json::Describe<tavlen::records::Entry> {
  using T = tavlen::records::Entry;
  static constexpr auto record = json::record<T>("Entry",
      json::field("match", &T::match),
      json::field("by", &T::by),
      json::field("kind", &T::kind),
      json::field("group", &T::group),
      json::field("executable", &T::executable));
};

template <>
struct tavlen::json::Describe<tavlen::records::OffEntry> {
  using T = tavlen::records::OffEntry;
  static constexpr auto record = json::record<T>("OffEntry",
      json::field("match", &T::match),
      json::field("by", &T::by));
};

template <>
struct tavlen::json::Describe<tavlen::records::TemplateFile> {
  using T = tavlen::records::TemplateFile;
  static constexpr auto record = json::record<T>("TemplateFile",
      json::field("path", &T::path),
      json::field("content", &T::content));
};
