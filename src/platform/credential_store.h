// The operating system's credential store: text secrets under (service, account) pairs. On Linux
// it is the Secret Service (a running keyring daemon on the session bus) through libsecret; an
// entry is an item of the default collection with the attributes `service` and `account`.
// Thread-safe: every call is a round trip of its own, nothing is cached.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavlen::platform {

// How long the store keeps a secret.
enum class CredentialPersistence : std::uint8_t { entry_only, process_only, until_deleted };

// A failure of the store, described as text (never with the secret in it). When no store could
// be reached at all (no session bus, or no Secret Service on it), the text is a whole sentence
// saying so and what to do, beginning kNoCredentialStore.
struct CredentialFailure {
  std::string text;
};

inline constexpr std::string_view kNoCredentialStore = "No keychain is running on this computer";

// How long the default store keeps secrets (the Secret Service keeps them until deleted).
CredentialPersistence credential_store_persistence();

// A service, account or secret holding a NUL character is refused, never stored cut short.
// Stores `secret`, replacing an entry of the same pair.
std::expected<void, CredentialFailure> credential_store_set(std::string_view service, std::string_view account,
                                                            std::string_view secret);
// The secret, or none when there is no such entry. An entry whose keyring stays locked is a
// failure, never none.
std::expected<std::optional<std::string>, CredentialFailure> credential_store_get(std::string_view service,
                                                                                  std::string_view account);
// Deletes the entry; a missing entry is no failure.
std::expected<void, CredentialFailure> credential_store_delete(std::string_view service, std::string_view account);

}  // namespace tavlen::platform
