/*
 * Reads and writes the list members of the settings with two different tolerances. The recent list
 * is walked row by row on the source and ends at the first error. The workspace lists are taken
 * whole as a json::Value first, so one element can fail to convert without disturbing the reading
 * of the rest. The writers emit a key and then its list, so they belong inside an open object.
 */
#include "records/settings_records.h"

namespace tavlen::records {

namespace {

// Reads the whole value, then keeps the elements that read as a record.
template <class T, class ReadElement>
json::Result<std::vector<T>> read_lenient_list(json::Source& src, ReadElement read_element) {
  // Takes the complete value before looking at its shape, so a value of the wrong kind is already
  // consumed when the empty list is returned. This is the only error passed on.
  auto value = src.take_value();
  if (!value) return std::unexpected(std::move(value.error()));
  std::vector<T> out;
  const json::Value::Array* elements = value->as_array();
  if (elements == nullptr) return out;
  for (const json::Value& element : *elements) {
    // Order is kept: for workspaces, [{"path":"a"}, 5, {"path":"b"}] gives the records a and b.
    if (auto record = read_element(element)) out.push_back(std::move(*record));
  }
  return out;
}

// Discards the conversion error, so the caller learns only that the element is not a T.
template <class T>
std::optional<T> read_element_or_nothing(const json::Value& element) {
  auto record = json::read_value<T>(element);
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace

json::Result<std::vector<RecentVault>> read_recent_vaults(json::Source& src) {
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::array) return std::unexpected(src.wrong_type(*kind, "a sequence"));
  if (auto r = src.enter_array(); !r) return std::unexpected(std::move(r.error()));
  std::vector<RecentVault> rows;
  for (;;) {
    auto more = src.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return rows;
    // A row that is neither an object nor an array names the array form's length.
    auto row_kind = src.peek();
    if (!row_kind) return std::unexpected(std::move(row_kind.error()));
    // Checked before json::read so that a scalar row such as 7 is refused with this wording;
    // objects and arrays go on to the record reader.
    if (*row_kind != json::Kind::object && *row_kind != json::Kind::array) {
      return std::unexpected(src.wrong_type(*row_kind, "struct RecentVault with 3 elements"));
    }
    auto row = json::read<RecentVault>(src);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

json::Result<std::vector<LocalWorkspaceRecord>> read_local_workspace_records(json::Source& src) {
  return read_lenient_list<LocalWorkspaceRecord>(src, read_local_workspace_element);
}

json::Result<std::vector<WorkspaceFolderRecord>> read_workspace_folder_records(json::Source& src) {
  return read_lenient_list<WorkspaceFolderRecord>(src, read_workspace_folder_element);
}

// Also the callback of the list reader above, so a single element and a listed one are judged
// alike.
std::optional<LocalWorkspaceRecord> read_local_workspace_element(const json::Value& element) {
  return read_element_or_nothing<LocalWorkspaceRecord>(element);
}

std::optional<WorkspaceFolderRecord> read_workspace_folder_element(const json::Value& element) {
  return read_element_or_nothing<WorkspaceFolderRecord>(element);
}

void write_recent_vaults_field(json::Writer& w, const std::vector<RecentVault>& rows) {
  w.key("recent_vaults");
  json::write(w, rows);
}

void write_previous_roots_field(json::Writer& w, const std::vector<std::string>& roots) {
  w.key("previous_vaults_roots");
  json::write(w, roots);
}

void write_local_workspaces_field(json::Writer& w, const std::vector<LocalWorkspaceRecord>& list) {
  w.key("local_workspaces");
  json::write(w, list);
}

void write_workspace_folders_field(json::Writer& w, const std::vector<WorkspaceFolderRecord>& list) {
  w.key("workspace_folders");
  json::write(w, list);
}

}  // namespace tavlen::records
