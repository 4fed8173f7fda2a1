// Names in log lines: isolated names and their keyed pseudonyms.
//
// Code that puts a name or path into a log message wraps it with `isolate_text` (U+2068 ... U+2069)
// so that the scrubber finds the whole name; the scrubber replaces each name it finds with
// `log_name_pseudonym`: "{n:" + the first 5 bytes of HMAC-SHA-256(key, name) in lower-case hex + "}".
//
// The key in force is the one `load_log_pseudonym_key` read from (or wrote to)
// "log-pseudonym.key"; until that call, a per-run key made on first use. The key store is a
// readers-writer lock taken for reading for one 32-byte copy per log line, and for writing only
// around setting the key. All functions are safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlen::core {

using LogKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kLogKeyFileName = "log-pseudonym.key";

// U+2068, the text with every U+2068 and U+2069 removed, U+2069.
std::string isolate_text(std::string_view text);

// The marks `isolate_text` puts around a name: U+2068 FIRST STRONG ISOLATE and U+2069 POP
// DIRECTIONAL ISOLATE, as UTF-8.
inline constexpr std::string_view kFirstIsolate = "\xE2\x81\xA8";
inline constexpr std::string_view kPopIsolate = "\xE2\x81\xA9";

// "{n:" + 10 lower-case hex digits + "}" for the name's bytes under the key.
std::string log_name_pseudonym(const LogKey& key, std::string_view name);

// Reads the key file in `folder` (64 hex digits, white space around them allowed). When it is
// missing, unreadable or malformed, makes a new key from two random version-4 UUIDs and writes it
// there (64 lower-case hex digits, no line end, readable by the owner only); a failed write is
// ignored. Sets the key in force in every case; reports nothing.
void load_log_pseudonym_key(const std::filesystem::path& folder);

// The key in force: the loaded key, or else the per-run key.
LogKey current_log_key();

// Frees the calling thread's keyed state and the crypto library's state for this thread, now
// rather than in the thread's exit. A later pseudonym on the thread makes them again.
void release_thread_crypto();

}  // namespace tavlen::core
