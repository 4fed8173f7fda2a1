/*
 * Gives a channel-relative path its file type from a list of entries, and supplies the built-in
 * list. The list is built on first use and the same handle answers for any folder, so the folder
 * argument plays no part. A lookup refuses paths by shape, ignored folder and extension first,
 * then tries name entries, then extension entries. The entry it returns points into the caller's
 * vector, so that vector must outlive it and stay unchanged.
 */
#include "notes/file_types_stand_in.h"

#include <array>
#include <string>

#include "notes/ignored_folder_names.h"

namespace tavlen::notes {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

constexpr std::array<std::string_view, 19> kNeverAllowed = {
    "exe", "msi", "dll", "com", "scr", "dmg", "pkg", "app", "deb", "rpm",
    "apk", "ipa", "jar", "docm", "xlsm", "pptm", "dotm", "xltm", "potm"};

}  // namespace

const FileTypeList& default_file_types() {
  static const FileTypeList list = [] {
    FileTypeList made;
    auto add = [&](std::string_view group, records::EntryKind kind,
                   std::initializer_list<std::string_view> matches) {
      for (auto m : matches)
        made.entries.push_back(records::Entry{std::string(m), records::EntryBy::extension, kind,
                                              std::string(group), false});
    };
    add("notes", records::EntryKind::text, {"md", "markdown", "mdx", "txt", "html", "htm", "canvas"});
    add("pictures", records::EntryKind::file, {"png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "pdf"});
    add("obsidian", records::EntryKind::text, {"json", "yaml", "yml", "base"});
    return made;
  }();
  return list;
}

std::shared_ptr<const FileTypeList> file_types_for_folder(const std::filesystem::path&) {
  // The deleter does nothing because the list is a static object that the handle does not own.
  static const std::shared_ptr<const FileTypeList> shared(&default_file_types(),
                                                          [](const FileTypeList*) {});
  return shared;
}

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
    if (segment.empty() || segment == "." || segment == "..") return nullptr;
    if (slash == std::string_view::npos) {
      name = segment;
      break;
    }
    // Reached only for segments with a "/" after them, so the file's own name is not tested here.
    if (is_ignored_dir_name(segment)) return nullptr;
    start = slash + 1;
  }
  std::size_t dot = name.rfind('.');
  // "a.md" has an extension; ".md", "a." and "README" have none.
  bool has_extension = dot != std::string_view::npos && dot != 0 && dot + 1 != name.size();
  std::string extension = has_extension ? ascii_lower(name.substr(dot + 1)) : std::string();
  // Runs before the name entries, so "setup.exe" gets no type even when an entry names it exactly.
  for (auto never : kNeverAllowed)
    if (extension == never) return nullptr;
  for (const auto& entry : entries)
    if (entry.by == records::EntryBy::name && entry.match == name) return &entry;
  // ".a.json" has an extension but stops here; a name entry could still have matched it above.
  if (!has_extension || name.front() == '.') return nullptr;
  for (const auto& entry : entries)
    if (entry.by == records::EntryBy::extension && ascii_lower(entry.match) == extension)
      return &entry;
  return nullptr;
}

}  // namespace tavlen::notes
