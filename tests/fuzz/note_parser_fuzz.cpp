// Feeds arbitrary bytes to the note parser and to the link keys of what it finds. The parser must
// never crash, hang or trip a sanitizer, and its answers must keep their own promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "index/link_resolver.h"
#include "index/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tavlen::index::ParsedNote note = tavlen::index::parse_note(text, "fallback");
  for (std::size_t i = 1; i < note.tags.size(); ++i) {
    if (!(note.tags[i - 1] < note.tags[i])) std::abort();  // sorted, distinct
  }
  for (const tavlen::index::ParsedLink& link : note.links) {
    if (link.target.empty()) std::abort();
    (void)tavlen::index::link_lookup_keys(link.target);
  }
  (void)tavlen::index::clean_title_text(text);
  return 0;
}
