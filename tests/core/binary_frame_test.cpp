// The binary request frame: the byte layer's texts, the meta record's forms, and the payload view.
#include "core/binary_frame.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "support/peak_memory.h"

namespace tavlen::core {
namespace {

std::string frame_of(std::string_view meta, std::string_view payload, std::optional<std::uint32_t> length = {}) {
  const std::uint32_t m = length.value_or(static_cast<std::uint32_t>(meta.size()));
  std::string frame;
  for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((m >> shift) & 0xff);
  frame += meta;
  frame += payload;
  return frame;
}

TEST(BinaryFrameTest, FailureTexts) {
  struct Case {
    std::string frame;
    const char* text;
  };
  const Case cases[] = {
      {"", "binary ipc: truncated frame"},
      {std::string("\x01\0\0", 3), "binary ipc: truncated frame"},
      {frame_of("", "", 0), "EOF while parsing a value at line 1 column 0"},
      {frame_of(R"({"docId":"d"})", "", 14), "binary ipc: meta length past end of frame"},
      {frame_of("", "", 0xffffffffu), "binary ipc: meta length past end of frame"},
      {frame_of(R"({"docId":"d"}x)", "pay"), "trailing characters at line 1 column 14"},
      {frame_of(R"({"vault":"v"})", ""), "missing field `docId` at line 1 column 13"},
      {frame_of(R"(["d"])", ""), "invalid length 1, expected struct AppendUpdateMeta with 3 elements at line 1 column 5"},
      {frame_of(R"({"docId":"d","expectedEpoch":-1})", ""), "invalid value: integer `-1`, expected u64 at line 1 column 31"},
      {frame_of(R"({"docId":"d","expectedEpoch":1.5})", ""),
       "invalid type: floating point `1.5`, expected u64 at line 1 column 32"},
      {frame_of(R"({"docId":"d","docId":"e"})", ""), "duplicate field `docId` at line 1 column 20"},
      {frame_of(R"("d")", ""), "invalid type: string \"d\", expected struct AppendUpdateMeta at line 1 column 3"},
  };
  for (const Case& c : cases) {
    auto read = parse_append_update_frame(Body::from_bytes(c.frame));
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.text);
  }
}

TEST(BinaryFrameTest, MetaFormsAndPayload) {
  struct Case {
    std::string meta;
    std::string payload;
    std::optional<std::uint64_t> epoch;
    std::optional<std::string> vault;
  };
  const Case cases[] = {
      {R"({"docId":"d"})", "", std::nullopt, std::nullopt},
      {R"( {"vault":"v","extra":[1],"expectedEpoch":3,"docId":"d"} )", "xyz", 3, "v"},
      {R"(["d",7])", std::string("\0\0", 2), 7, std::nullopt},
      {R"(["d",null,"v"])", "p", std::nullopt, "v"},
      {R"({"docId":"d","expectedEpoch":null,"vault":null})", "p", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Body body = Body::from_bytes(frame_of(c.meta, c.payload));
    auto read = parse_append_update_frame(body);
    ASSERT_TRUE(read) << c.meta << ": " << read.error();
    EXPECT_EQ(read->meta.doc_id, "d");
    EXPECT_EQ(read->meta.expected_epoch, c.epoch) << c.meta;
    EXPECT_EQ(read->meta.vault, c.vault) << c.meta;
    EXPECT_EQ(read->payload, c.payload);
    // A raw body is read in place: the payload views the call's own bytes.
    EXPECT_EQ(read->payload.data(), body.bytes().data() + body.bytes().size() - c.payload.size());
  }
}

TEST(BinaryFrameTest, JsonArrayBodyGivesTheSameFrame) {
  const std::string frame = frame_of(R"({"docId":"d"})", std::string("\x00\xfe\x7f", 3));
  std::string array = "[";
  for (unsigned char byte : frame) array += std::to_string(byte) + ",";
  array.back() = ']';
  auto from_array = parse_append_update_frame(Body::from_json(*json::parse(array)));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->payload, std::string("\x00\xfe\x7f", 3));
  auto moved = std::move(*from_array);  // the copied payload stays valid when the frame moves
  EXPECT_EQ(moved.payload, std::string("\x00\xfe\x7f", 3));

  const std::pair<const char*, const char*> bad[] = {
      {"{}", "binary ipc: bad json payload: invalid type: map, expected a sequence"},
      {"null", "binary ipc: bad json payload: invalid type: null, expected a sequence"},
      {"[1,256]", "binary ipc: bad json payload: invalid value: integer `256`, expected u8"},
      {"[1,2.5]", "binary ipc: bad json payload: invalid type: floating point `2.5`, expected u8"},
  };
  for (const auto& [body, text] : bad) {
    auto read = parse_append_update_frame(Body::from_json(*json::parse(body)));
    ASSERT_FALSE(read) << body;
    EXPECT_EQ(read.error(), text);
  }
}

TEST(BinaryFrameTest, OtherMetaRecordsLeaveOffOnlyATrailingVault) {
  EXPECT_TRUE(read_binary_frame<WritePictureMeta>(Body::from_bytes(frame_of(R"(["a.png",null,4])", ""))));
  auto short_snapshot = read_binary_frame<SaveSnapshotMeta>(Body::from_bytes(frame_of(R"(["d",1,"v"])", "")));
  ASSERT_FALSE(short_snapshot);
  EXPECT_EQ(short_snapshot.error(), "invalid length 3, expected struct SaveSnapshotMeta with 5 elements at line 1 column 11");
  auto vectors = read_binary_frame<SaveVectorsMeta>(Body::from_bytes(frame_of(R"({"entries":[["a",2],["b",0]]})", "xy")));
  ASSERT_TRUE(vectors) << vectors.error();
  EXPECT_EQ(vectors->meta.entries.size(), 2u);
  EXPECT_EQ(vectors->meta.entries[0].second, 2u);
}

// `head`, then `item` as often as fits in `size` bytes with `tail` (a last "," dropped).
std::string filled(std::string head, std::string_view item, std::string_view tail, std::size_t size) {
  while (head.size() + item.size() + tail.size() <= size) head += item;
  if (head.back() == ',') head.pop_back();
  return head + std::string(tail);
}

TEST(BinaryFrameTest, AMetaOverSixteenMebibytesIsRefusedUnread) {
  // Just over the cap: refused whatever its bytes, so the JSON reader never sees them.
  const std::string over(kMaxMetaBytes + 1, '[');
  auto refused = parse_append_update_frame(Body::from_bytes(frame_of(over, "payload")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the request's meta is too large");
  // A length past the end still says so first.
  EXPECT_EQ(parse_append_update_frame(Body::from_bytes(frame_of("", "", kMaxMetaBytes + 1))).error(),
            "binary ipc: meta length past end of frame");
  // At the cap: read.
  const Body body = Body::from_bytes(frame_of(filled(R"({"docId":")", "x", R"("})", kMaxMetaBytes), "p"));
  auto at_cap = parse_append_update_frame(body);  // its payload is a view of the body
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap->meta.doc_id.size(), kMaxMetaBytes - 12);
  EXPECT_EQ(at_cap->payload, "p");
}

// Metas just under the cap in the shapes that cost most: one huge text, a huge value of a key no
// record knows (skipped), and the longest list a meta holds. The frame's own copy in the body is
// counted too. The worst, a list of ["",0] pairs, needs about 14 times its size.
TEST(BinaryFrameTest, MetasUnderTheCapParseInASmallMultipleOfTheirSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "resident memory is not the program's own under the address sanitizer";
#endif
  const std::size_t size = kMaxMetaBytes - 64;
  struct Shape {
    const char* name;
    std::string meta;
    bool vectors;
  };
  const Shape shapes[] = {
      {"a long docId", filled(R"({"docId":")", "x", R"("})", size), false},
      {"an unknown key", filled(R"({"docId":"d","pad":[)", "0,", "]}", size), false},
      {"state vector entries", filled(R"({"entries":[)", R"(["",0],)", "]}", size), true},
  };
  for (const Shape& shape : shapes) {
    const std::string frame = frame_of(shape.meta, "");
    auto peak = testing::peak_memory_of([&] {
      bool read = shape.vectors ? read_binary_frame<SaveVectorsMeta>(Body::from_bytes(frame)).has_value()
                                : read_binary_frame<AppendUpdateMeta>(Body::from_bytes(frame)).has_value();
      if (!read) std::abort();
    });
    ASSERT_TRUE(peak) << shape.name << ": not measured";
    EXPECT_LE(*peak, 16 * shape.meta.size()) << shape.name << ": " << *peak << " bytes";
  }
}

}  // namespace
}  // namespace tavlen::core
