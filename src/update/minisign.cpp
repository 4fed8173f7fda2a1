/*
 * Decodes the updater's public key and an update's signature, then checks a downloaded file
 * against them. Both parsers take the same path: outer_text removes the outer base64, lines_of
 * splits the result, and from_base64 decodes single lines, whose sizes and leading letters are
 * checked before fields are copied out by offset. verify_file takes the parsed values, hashes the
 * file in pieces and makes two Ed25519 checks with the same key, first over the hash, then over
 * the signature joined with its trusted comment.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace tavlen::update {
namespace {

std::expected<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text) {
  // Four characters decode to three bytes, and the extra 3 cover the rounding down: 10 characters
  // give room for 7 + 3 = 10 bytes. The vector is cut to the decoded length afterwards.
  std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Line ends and spaces inside the text are skipped. Decoding can stop early at a foreign
  // character, so `end` must also have reached the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n ", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("it is not base64"));
  }
  out.resize(length);
  return out;
}

// The text's lines, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // Without a line end, `end` is npos and substr takes all the rest. A final line end adds no
    // empty line: "a\r\nb\n" gives "a" and "b".
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<std::string, std::string> outer_text(std::string_view encoded) {
  auto bytes = from_base64(encoded);
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

bool sodium_ready() {
  // The static makes sodium_init run once, even with several threads; it returns 1 when the
  // library was already started and -1 on failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view encoded) {
  auto fail = [](std::string why) { return std::unexpected("the updater's public key is not valid: " + why); };
  auto text = outer_text(encoded);
  if (!text) return fail(text.error());
  // The lines are views into `text`, so `text` must live as long as they are used.
  auto lines = lines_of(*text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return fail("it has no comment line");
  auto bytes = from_base64(lines[1]);
  if (!bytes) return fail("its key line " + bytes.error());
  // 2 letters + 8 bytes of key id + 32 bytes of key = 42; the size test comes first, so the
  // indexing and the copies below stay in range.
  if (bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("it is not an Ed25519 key");
  PublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view encoded) {
  auto fail = [](std::string why) { return std::unexpected("the update's signature is not valid: " + why); };
  auto text = outer_text(encoded);
  if (!text) return fail(text.error());
  auto lines = lines_of(*text);
  if (lines.size() < 4) return fail("it has fewer than four lines");
  if (!lines[0].starts_with("untrusted comment:")) return fail("it has no comment line");
  auto sig = from_base64(lines[1]);
  // 2 letters + 8 bytes of key id + 64 bytes of signature = 74.
  if (!sig || sig->size() != 74) return fail("its signature line is not a signature");
  if ((*sig)[0] != 'E' || (*sig)[1] != 'D') return fail("it is not a signature of the file's BLAKE2b hash");
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!lines[2].starts_with(kTrusted)) return fail("it has no trusted comment");
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) return fail("its global signature is not a signature");
  Signature s;
  std::copy(sig->begin() + 2, sig->begin() + 10, s.key_id.begin());
  std::copy(sig->begin() + 10, sig->end(), s.signature.begin());
  // Copied into a string of its own, because the view ends with `text`.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), s.global_signature.begin());
  return s;
}

std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file) {
  if (!sodium_ready()) return std::unexpected(std::string("could not start the signature check"));
  // Comparing ids only gives a clearer message for a wrong key; the proof is in the two signature
  // checks below.
  if (signature.key_id != key.key_id) return std::unexpected(std::string("the update's signature was made with another key"));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rbe"), &std::fclose);
  if (!in) return std::unexpected("could not read the download: " + file.filename().string());
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> chunk(1 << 16);
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), in.get())) > 0) {
    crypto_generichash_update(&state, chunk.data(), got);
  }
  // fread returns 0 both at the end and on an error, so a failed read must be told apart here
  // before the hash is used.
  if (std::ferror(in.get())) return std::unexpected("could not read the download: " + file.filename().string());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("the update's signature does not match the download"));
  }
  // The order matters: the global signature covers the 64 signature bytes followed directly by the
  // comment's text, without its "trusted comment: " prefix.
  std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the update's trusted comment does not match its signature"));
  }
  return {};
}

}  // namespace tavlen::update
