#include "records/file_records.h"

#include <utility>

namespace tavlen::json {

void Codec<records::WikilinkResolution>::write(Writer& w, const records::WikilinkResolution& v) {
  w.begin_object();
  w.key("kind");
  if (const auto* hit = std::get_if<records::WikilinkHit>(&v)) {
    w.string("note");
    w.key("value");
    json::write(w, *hit);
  } else if (const auto* hits = std::get_if<std::vector<records::WikilinkHit>>(&v)) {
    w.string("ambiguous");
    w.key("value");
    json::write(w, *hits);
  } else {
    w.string("broken");
  }
  w.end_object();
}

}  // namespace tavlen::json
