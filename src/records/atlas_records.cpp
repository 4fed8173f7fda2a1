#include "records/atlas_records.h"

#include <utility>

namespace tavlen::records {
namespace {

// The fields of the "note" verdict. Its name makes the messages read "struct variant Confirmed::Note".
struct ConfirmedNote {
  std::string vault_id;
  std::string path;
};

}  // namespace
}  // namespace tavlen::records

template <>
struct tavlen::json::Describe<tavlen::records::ConfirmedNote> {
  using T = tavlen::records::ConfirmedNote;
  static constexpr auto record = json::record<T>("variant Confirmed::Note",
      json::field("vault_id", &T::vault_id),
      json::field("path", &T::path));
};

namespace tavlen::records {

bool scope_covers(AtlasScope scope, WorkspaceKind kind) {
  switch (scope) {
    case AtlasScope::all: return true;
    case AtlasScope::work: return kind == WorkspaceKind::work;
    case AtlasScope::personal: return kind == WorkspaceKind::personal;
  }
  return false;
}

void write_node_kind_field(json::Writer& w, AtlasNodeKind kind) {
  w.key("kind");
  json::write(w, kind);
}

void write_link_list_field(json::Writer& w, std::string_view key, const std::vector<LinkEntry>& links) {
  w.key(key);
  json::write(w, links);
}

}  // namespace tavlen::records

namespace tavlen::json {
namespace {

constexpr std::string_view kConfirmedExpectation = "internally tagged enum Confirmed";

std::string wrong_type_of(const Value& v, std::string_view expectation) {
  ValueSource vs(v);
  auto kind = vs.peek();
  return kind ? vs.wrong_type(*kind, expectation) : kind.error();
}

std::string too_long(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

}  // namespace

Result<void> Codec<records::Confirmed>::read(Source& src, records::Confirmed& out) {
  auto taken = src.take_value();
  if (!taken) return std::unexpected(std::move(taken.error()));
  const Value& v = *taken;
  const Value::Array* items = v.as_array();

  const Value* tag = nullptr;
  if (v.is_object()) {
    tag = v.find("kind");
    if (tag == nullptr) return std::unexpected(src.fail("missing field `kind`"));
  } else if (items != nullptr) {
    if (items->empty()) return std::unexpected(src.fail(detail::invalid_length(0, kConfirmedExpectation)));
    tag = &items->front();
  } else {
    return std::unexpected(src.fail(wrong_type_of(v, kConfirmedExpectation)));
  }
  // The tag is a name only; the one-key object form of other enumerations is not taken here.
  if (!tag->is_string()) return std::unexpected(src.fail(wrong_type_of(*tag, "variant identifier")));
  auto kind = read_value<records::ConfirmedKind>(*tag);
  if (!kind) return std::unexpected(src.fail(kind.error()));

  records::Confirmed result;
  result.kind = *kind;
  if (*kind == records::ConfirmedKind::note) {
    // From an object the note's keys sit beside `kind` (skipped as unknown); from an array they
    // follow the tag.
    Result<records::ConfirmedNote> note;
    if (items == nullptr) {
      note = read_value<records::ConfirmedNote>(v);
    } else if (items->size() > 3) {
      return std::unexpected(src.fail(too_long(items->size())));
    } else {
      note = read_value<records::ConfirmedNote>(Value(Value::Array(items->begin() + 1, items->end())));
    }
    if (!note) return std::unexpected(src.fail(note.error()));
    result.vault_id = std::move(note->vault_id);
    result.path = std::move(note->path);
  } else if (items != nullptr && items->size() > 1) {
    return std::unexpected(src.fail(too_long(items->size())));
  }
  out = std::move(result);
  return {};
}

}  // namespace tavlen::json
