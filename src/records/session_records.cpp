/*
 * Reads a JSON object key by key into the map, stopping at the first error.
 */
#include "records/session_records.h"

#include <utility>

namespace tavlen::json {

Result<void> Codec<records::StringMap>::read(Source& src, records::StringMap& out) {
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::object) return std::unexpected(src.wrong_type(*kind, "a map"));
  if (auto r = src.enter_object(); !r) return r;
  records::StringMap read;
  for (;;) {
    auto key = src.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    std::string name(**key);
    std::optional<std::string> text;
    if (auto r = Codec<std::optional<std::string>>::read(src, text); !r) return r;
    // A repeated key keeps its last value: {"a":"x","a":null} ends as one entry without text.
    read.insert_or_assign(std::move(name), std::move(text));
  }
  // Assigned only after the closing brace, so a failure midway leaves `out` untouched.
  out = std::move(read);
  return {};
}

}  // namespace tavlen::json
