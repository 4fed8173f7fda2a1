// The file-type registry: which files of a channel are notes, pictures or other known files. The
// page sends each channel's list (`set_file_types`); until then a folder gets the built-in list.
//
// The registry is process-wide and only grows: a map from a folder path (compared component by
// component; repeated and trailing "/" make no difference) to a shared handle of its list, behind
// a readers-writer lock. A lookup takes the read lock for the lookup alone and hands out the
// handle, so a list in use stays valid when its folder is registered again. Registering first
// hands the list's whole file names to the log scrubber (`core::remember_file_names`, its own lock),
// then takes the map's write lock for the insertion. Everything else here is pure.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "records/file_records.h"

namespace tavlen::core {
struct Call;
struct Managed;
}  // namespace tavlen::core

namespace tavlen::notes {

struct FileTypeList {
  std::uint64_t version = 0;             // the page's numbering; stored and answered, nothing more
  std::vector<records::Entry> entries;   // in order: the first match gives a path its type
  std::vector<records::OffEntry> off;    // types switched off; kept as given
};

// Reads a list from JSON text and checks each entry, lowering extension matches. Fails with
// "not a list of file types: {reader's message}" or "not a file type: {match, quoted}".
std::expected<FileTypeList, std::string> parse_file_type_list(std::string_view json_text);

// Notes (md, markdown, mdx, txt, html, htm, canvas: text), pictures (png, jpg, jpeg, gif, webp,
// svg, avif, pdf: file), obsidian (json, yaml, yml, base: text); version 0, nothing off. Made once.
const FileTypeList& default_file_types();

// The first entry by extension whose match equals `extension`, ASCII letter case ignored.
const records::Entry* find_entry_ignoring_case(const std::vector<records::Entry>& entries,
                                               std::string_view extension);

// The entry giving a channel-relative ("/"-separated) path its type, or null: no type for an empty
// path, a leading "/", a backslash, an empty/"."/".." segment, an ignored folder name above the
// file, or a never-allowed extension; then a name entry equal to the file name (case counts); then,
// for a name with an extension that does not begin with a dot, an extension entry.
const records::Entry* classify_file_type(const std::vector<records::Entry>& entries,
                                         std::string_view relative);

// True when the path has no type but an off entry matches its name (exactly) or its extension
// (ASCII case ignored; never for a dot-named file or a never-allowed extension).
bool is_file_type_off(const FileTypeList& list, std::string_view relative);

// Makes `list` the folder's, under the folder path and, when it differs, its canonical path.
void register_file_types(const std::filesystem::path& folder, FileTypeList list);

// The folder's list: registered under the path itself, else under its canonical path, else the
// built-in list. Never null.
std::shared_ptr<const FileTypeList> file_types_for_folder(const std::filesystem::path& folder);

// True when the list gives the path a text type that the built-in list does not hold (compared by
// `by` and `match`): a note type of the channel's own, which the index takes beside ".md" files.
bool is_added_note_type(const FileTypeList& list, std::string_view relative);

// The test installed into the index: the channel's list, held, through is_added_note_type; empty
// when the list adds no text type; none while the folder has no list of its own.
std::optional<std::function<bool(std::string_view)>> added_note_types_for(const std::filesystem::path& channel);

// The commands of this module; each passes the vault guard (`expectedEpoch`, `vault`).
// set_file_types {list}: registers the list for the channel's folder, answers its version. Quick:
// it runs on the thread that delivers the call.
// The two executable commands read and change files, so they run on the blocking pool, never on
// the delivering thread (the window's main loop): on this system the mark is the file's own
// execute bits, which the page's sync agrees with the server.
void set_file_types_command(core::Call call, core::Managed& app);
// set_note_executable {relPath, executable}: gives the file the execute bits (for whoever may read
// it) or takes them all away; answers true when the file's mode now says so, false when no regular
// file is at the path. A refused path or a failed change is an error.
void set_note_executable_command(core::Call call, core::Managed& app);
// note_executable_states {rels}: {rel: whether the owner may execute it} for each path that names
// a regular file; the others are left out.
void note_executable_states_command(core::Call call, core::Managed& app);

}  // namespace tavlen::notes

template <>
struct tavlen::json::Describe<tavlen::notes::FileTypeList> {
  using T = tavlen::notes::FileTypeList;
  static constexpr auto record = json::record<T>("FileTypeList",
      json::field("version", &T::version),
      json::field("entries", &T::entries),
      json::field("off", &T::off).defaulted());
};
