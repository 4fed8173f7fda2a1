/*
 * Converts tile records to and from JSON, both directions driven by Meta's Describe field list.
 */
#include "pictures/tile_meta.h"

namespace tavlen::pictures {

std::expected<Meta, std::string> read_tile_meta(std::string_view bytes) { return json::read_text<Meta>(bytes); }

std::string write_tile_meta_text(const Meta& meta) { return json::write_text(meta); }

}  // namespace tavlen::pictures
