/*
 * Splits a request frame into meta text and payload without copying either, and writes length
 * prefixes. Only a body sent as a JSON array is copied, into a buffer that must live as long as
 * the views.
 */
#include "core/binary_frame.h"

namespace tavlen::core {

namespace frame_detail {

std::expected<std::string_view, std::string> frame_bytes(const Body& body, std::vector<char>& owned) {
  switch (body.kind()) {
    case Body::Kind::bytes:
      return body.bytes();
    case Body::Kind::empty:
      return std::string_view();
    case Body::Kind::json:
      break;
  }
  auto values = json::read_value<std::vector<std::uint8_t>>(body.value());
  if (!values) return std::unexpected("binary ipc: bad json payload: " + values.error());
  // The view stays good when the frame is moved, because a moved vector hands over its buffer.
  owned.assign(values->begin(), values->end());
  return std::string_view(owned.data(), owned.size());
}

}  // namespace frame_detail

std::expected<std::pair<std::string_view, std::string_view>, std::string> split_frame(std::string_view frame) {
  if (frame.size() < 4) return std::unexpected("binary ipc: truncated frame");
  // Going through unsigned char keeps bytes from 0x80 up from sign-extending into the length.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(frame[i])); };
  // Low byte first: 02 01 00 00 gives 2 + 256 = 258.
  const std::uint64_t meta_length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  // 64-bit sum of a 32-bit length: no wrap-around.
  if (4 + meta_length > frame.size()) return std::unexpected("binary ipc: meta length past end of frame");
  if (meta_length > kMaxMetaBytes) return std::unexpected("the request's meta is too large");
  // With a meta length of 2, a 10-byte frame has its meta at bytes 4 to 5 and its payload at 6 to
  // 9.
  return std::pair(frame.substr(4, meta_length), frame.substr(4 + meta_length));
}

void append_u32(std::string& out, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
  out.append(bytes, 4);
}

std::expected<BinaryIpcFrame<AppendUpdateMeta>, std::string> parse_append_update_frame(const Body& body) {
  return read_binary_frame<AppendUpdateMeta>(body);
}

}  // namespace tavlen::core
