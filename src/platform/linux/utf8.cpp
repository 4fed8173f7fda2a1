#include "platform/utf8.h"

namespace tavlen::platform {
namespace {

struct Step {
  std::size_t length;  // bytes of the character, or of the maximal ill-formed subpart
  bool ok;
  bool at_end;         // ill-formed only because the input ended
};

Step step_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return {1, true, false};
  std::size_t need;
  unsigned char low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    need = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return {1, false, false};
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return {k, false, true};
    unsigned char c = byte(i + k);
    unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xbf;
    if (c < lo || c > hi) return {k, false, false};
  }
  return {need, true, false};
}

}  // namespace

Utf8Scan scan_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    Step step = step_at(bytes, i);
    if (!step.ok) return {i, step.at_end};
    i += step.length;
  }
  return {i, false};
}

bool is_valid_utf8(std::string_view bytes) { return scan_utf8(bytes).valid_up_to == bytes.size(); }

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Step step = step_at(bytes, i);
    if (step.ok) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
  return out;
}

}  // namespace tavlen::platform
