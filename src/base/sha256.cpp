#include "base/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/ascii.h"

namespace tavlen::base {

namespace {

// OpenSSL frees its global state at exit unless its first initialisation says not to. Threads of
// the program that still hash or log while the process ends (the runtime's workers, channel
// threads) then took a read lock through a null pointer and crashed the process in the middle of
// what they were writing. This initialisation runs before main, so it is the first.
[[maybe_unused]] const bool kCryptoKeptPastExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

bool crypto_kept_past_exit() { return kCryptoKeptPastExit; }

std::string note_sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) { return note_sha256_hex(bytes); }

bool sha256_hex_equal(std::string_view a, std::string_view b) {
  return equal_ignoring_ascii_case(a, b);
}

}  // namespace tavlen::base
