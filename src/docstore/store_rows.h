// Byte columns of the document store's rows: binding a byte string as a blob (an empty one as a
// zero-length blob, never NULL) and reading a column back as bytes. Used under the channel's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite.h"

namespace tavlen::docstore {

// A view SQLite binds as a blob even when empty (a null data pointer would bind NULL).
inline std::string_view as_blob(std::string_view bytes) {
  return bytes.data() ? bytes : std::string_view("", 0);
}

// The column's bytes exactly; none for NULL.
inline std::optional<std::string> column_blob(const base::Query& query, int column) {
  if (query.is_null(column)) return std::nullopt;
  return query.column_text(column);
}

}  // namespace tavlen::docstore
