#include "records/bring_in_records.h"

namespace tavlen::records {

void write_left_out_field(json::Writer& w, const std::vector<FileGroup>& groups) {
  w.key("leftOut");
  json::write(w, groups);
}

void write_in_the_way_field(json::Writer& w, const std::vector<InTheWay>& entries) {
  if (entries.empty()) return;
  w.key("inTheWay");
  json::write(w, entries);
}

json::Result<MovedRecord> read_moved_record(std::string_view text) {
  return json::read_text<MovedRecord>(text);
}

std::string write_moved_record(const MovedRecord& record) {
  return json::write_text(record, json::Layout::indented);
}

void write_item_size_field(json::Writer& w, std::optional<std::int64_t> bytes) {
  w.key("bytes");
  json::write(w, bytes);
}

}  // namespace tavlen::records

namespace tavlen::json {

void Codec<records::EmbedResolution>::write(Writer& w, const records::EmbedResolution& v) {
  w.begin_object();
  w.key("kind");
  if (const auto* file = std::get_if<records::EmbedFile>(&v)) {
    w.string("file");
    w.key("path");
    w.string(file->path);
  } else if (const auto* ambiguous = std::get_if<records::EmbedAmbiguous>(&v)) {
    w.string("ambiguous");
    w.key("paths");
    json::write(w, ambiguous->paths);
  } else {
    w.string("missing");
  }
  w.end_object();
}

}  // namespace tavlen::json
