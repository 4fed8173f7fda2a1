// The SHA-256 text used as a file's hash: 64 lower-case hex digits of the digest, and the one
// comparison of two such texts. Pure functions over OpenSSL's digest; no lock; thread-safe, also
// while the process exits.
#pragma once

#include <string>
#include <string_view>

namespace tavlen::base {

// SHA-256 of the bytes as 64 lower-case hex characters. The two are the same function: the first
// names the note hash of the index, the second the hash of pictures and bring-in.
std::string note_sha256_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Two hash texts are equal when their lengths are equal and their bytes are equal after folding
// ASCII A-Z to lower case.
bool sha256_hex_equal(std::string_view a, std::string_view b);

// True once OpenSSL was told, before main, to keep its state until the process is gone, so that
// threads still hashing or logging while it exits find it intact. A module that uses OpenSSL
// without hashing calls it so that this file, and with it that initialisation, is linked in.
bool crypto_kept_past_exit();

}  // namespace tavlen::base
