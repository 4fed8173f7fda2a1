// Fuzzes the JSON text reader and a record read over the same bytes. Checks beyond "no crash":
// a value that reads writes back to text that reads to the same value in every layout, reading in
// small pieces gives the same answer as reading the whole text, and a record read from the text
// and from its parsed value agree on success.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace {

using namespace tavlen::json;

enum class Mode { read, write };

struct Meta {
  std::string doc_id;
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::string> vault;
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  std::optional<Value> extra;
  std::optional<Mode> mode;
  double ratio = 0;
  std::int64_t offset = 0;
};

class Pieces : public ByteReader {
 public:
  explicit Pieces(std::string_view text) : text_(text) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    std::size_t n = std::min({capacity, std::size_t{3}, text_.size()});
    text_.copy(buffer, n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

template <>
struct tavlen::json::Describe<Mode> {
  static constexpr auto variants =
      std::to_array<Variant<Mode>>({{"read", Mode::read}, {"write", Mode::write}});
};

template <>
struct tavlen::json::Describe<Meta> {
  static constexpr auto record = json::record<Meta>("Meta",
      field("docId", &Meta::doc_id),
      field("expectedEpoch", &Meta::expected_epoch),
      field("vault", &Meta::vault),
      field("entries", &Meta::entries).defaulted(),
      field("extra", &Meta::extra).defaulted(),
      field("mode", &Meta::mode).defaulted(),
      field("ratio", &Meta::ratio).defaulted(),
      field("offset", &Meta::offset).defaulted());
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse(text);
  Pieces pieces(text);
  auto streamed = read_stream<Value>(pieces, 2);
  check(value.has_value() == streamed.has_value());
  if (!value) {
    check(value.error() == streamed.error());
  } else {
    check(*value == *streamed);
    for (const std::string& written : {write_compact(*value), write_text(*value, Layout::indented), write_canonical(*value)}) {
      auto again = parse(written);
      check(again.has_value());
      check(write_canonical(*again) == write_canonical(*value));
    }
  }

  auto meta = read_text<Meta>(text);
  if (meta && value) {
    auto from_value = read_value<Meta>(*value);
    // A text that reads as a record reads from its value too (the value has dropped repeats the
    // text reader would have refused, so only this direction holds).
    check(from_value.has_value());
    check(write_text(*from_value) == write_text(*meta));
  }
  if (meta) check(read_text<Meta>(write_text(*meta)).has_value());
  return 0;
}
