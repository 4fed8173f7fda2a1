// A key pair made for one test and the minisign texts it signs with, as `make package` writes
// them: base64 of the public key text, and base64 of a signature text of a file's BLAKE2b-512 hash.
#pragma once

#include <sodium.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavlen::update {

// Key pair and key id are made once and never change, so the texts of one signer belong together,
// while two signers differ in both key and id.
class TestSigner {
 public:
  TestSigner() {
    // Must come before the other libsodium calls. It returns 1 when the library is already
    // initialised, as with a second signer, so only a negative result is a failure.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  static std::string base64(const void* data, std::size_t size) {
    // The length counts the closing zero that sodium_bin2base64 writes: 3 bytes need 4 characters
    // plus the zero, so 5. The resize below drops it again.
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
  }
  static std::string base64(const std::string& text) { return base64(text.data(), text.size()); }

  std::string public_key_text() const {
    // Two mark bytes, 8 of key id and 32 of key make 42 bytes, or 56 base64 characters. That line
    // is encoded, then the whole text once more.
    std::vector<unsigned char> line{'E', 'd'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), public_key_.begin(), public_key_.end());
    return base64("untrusted comment: minisign public key\n" + base64(line.data(), line.size()) + "\n");
  }

  std::string sign(const std::filesystem::path& file, const std::string& trusted = "timestamp:1 file:package") const {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::array<unsigned char, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
    // Capital D marks a signature over the file's hash rather than its bytes; the key's own line
    // has a small d.
    std::vector<unsigned char> line{'E', 'D'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    // The second signature covers the 64 signature bytes followed by the trusted comment, which
    // ties the comment to this one signature.
    std::vector<unsigned char> global_input(signature.begin(), signature.end());
    global_input.insert(global_input.end(), trusted.begin(), trusted.end());
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), secret_key_.data());
    return base64("untrusted comment: signature\n" + base64(line.data(), line.size()) + "\ntrusted comment: " +
                  trusted + "\n" + base64(global.data(), global.size()) + "\n");
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace tavlen::update
