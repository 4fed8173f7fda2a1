// Checking update packages against the updater's public key, in minisign's formats: the public key
// is a comment line and a base64 line ("Ed", an 8-byte key id, a 32-byte Ed25519 key); a signature
// is an untrusted comment, a base64 line ("ED", the key id, a 64-byte Ed25519 signature of the
// BLAKE2b-512 hash of the file), a trusted comment and a base64 global signature of the signature
// and the trusted comment together. The application configuration and the update manifest carry
// each text as one more layer of base64. Pure functions; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlen::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};  // of the BLAKE2b-512 hash of the file
  std::string trusted_comment;               // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// From the configuration's one base64 text. Failure: "the updater's public key is not valid: …".
std::expected<PublicKey, std::string> parse_public_key(std::string_view encoded);

// From the manifest's one base64 text. Failure: "the update's signature is not valid: …".
std::expected<Signature, std::string> parse_signature(std::string_view encoded);

// Checks that `file` is what `signature` signed with `key` (the global signature included).
// Failure, one line: "the update's signature was made with another key", "the update's signature
// does not match the download", "could not read the download: …".
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file);

}  // namespace tavlen::update
