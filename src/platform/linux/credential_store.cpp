/*
 * Keeps secrets in the desktop's Secret Service through libsecret's blocking calls, with each
 * entry found by its service and account pair. Storing, reading and deleting first refuse text
 * that holds a NUL, then make the C call, and turn a GError into a CredentialFailure through one
 * shared helper. Reading takes the longer way of a search that also unlocks, so that a locked
 * entry comes back as a failure and an absent one as success with an empty optional.
 */
#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <optional>
#include <string>

namespace tavlen::platform {

namespace {

// Storing, searching and clearing must share these attribute names: after a rename, entries
// already in a keyring would no longer be found. The static gives libsecret one lasting address.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.orvek.tavlen.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// Whether `error` says the Secret Service could not be reached at all: no session bus (or none
// that could be started), or no keyring daemon owning the service's name on it.
bool is_store_unreachable(const GError* error) {
  // Any code in these domains counts as unreachable. A D-Bus error is judged by its code instead,
  // because a service that is running can also answer with one: access denied, for example, falls
  // to the default and keeps its own message.
  if (error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR || error->domain == G_SPAWN_EXIT_ERROR) return true;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

// Takes ownership of `error` and frees it once the message is copied, so a caller must not touch
// it afterwards. Null is accepted, for a call that reports failure without setting an error.
CredentialFailure failure_of(GError* error) {
  if (error == nullptr) return CredentialFailure{"unknown failure"};
  CredentialFailure failure{
      is_store_unreachable(error)
          ? std::string(kNoCredentialStore) +
                " (no Secret Service on the session bus), so the sign-in can't be kept. Start your desktop's "
                "keyring, such as GNOME Keyring or KWallet, then sign in again."
          : std::string(error->message != nullptr ? error->message : "unknown failure")};
  g_error_free(error);
  return failure;
}

// The store takes C strings, so a NUL would cut the text short: such a name or secret is refused.
std::optional<CredentialFailure> refuse_credential_nul(std::string_view service, std::string_view account,
                                            std::string_view secret = {}) {
  // A service of "ab\0cd" would reach libsecret as "ab" and could then match another entry.
  if (service.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos) {
    return CredentialFailure{"the key holds a NUL character, which the credential store cannot keep"};
  }
  if (secret.find('\0') != std::string_view::npos) {
    return CredentialFailure{"the value holds a NUL character, which the credential store cannot keep"};
  }
  return std::nullopt;
}

}  // namespace

CredentialPersistence credential_store_persistence() { return CredentialPersistence::until_deleted; }

std::expected<void, CredentialFailure> credential_store_set(std::string_view service, std::string_view account,
                                                            std::string_view secret) {
  if (auto refused = refuse_credential_nul(service, account, secret)) return std::unexpected(std::move(*refused));
  // A string_view need not end in a NUL, so these copies supply the terminated text and must
  // outlive the call below.
  const std::string s(service), a(account), v(secret);
  const std::string label = s + " " + a;
  GError* error = nullptr;
  // The attributes are variadic name and value pairs, and the closing nullptr is what ends them.
  // An entry with the same service and account is replaced rather than doubled.
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(),
                                                 nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (!ok || error != nullptr) return std::unexpected(failure_of(error));
  return {};
}

std::expected<std::optional<std::string>, CredentialFailure> credential_store_get(std::string_view service,
                                                                                  std::string_view account) {
  if (auto refused = refuse_credential_nul(service, account)) return std::unexpected(std::move(*refused));
  const std::string s(service), a(account);
  GError* error = nullptr;
  // The open session is what secrets are transferred through. The returned reference is ours and
  // is dropped after the search.
  SecretService* store = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (store == nullptr || error != nullptr) {
    if (store != nullptr) g_object_unref(store);
    return std::unexpected(failure_of(error));
  }
  // A search that asks to unlock what it finds, so that an entry in a keyring left locked (its
  // prompt dismissed, or no one there to answer it) is told apart from no entry at all.
  GHashTable* attributes = secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr);
  // Without SECRET_SEARCH_ALL the search gives at most one item, so looking at the head of the
  // list is enough. Without SECRET_SEARCH_LOAD_SECRETS the item would come back with no secret in
  // it.
  GList* items = secret_service_search_sync(
      store, schema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
  g_hash_table_unref(attributes);
  g_object_unref(store);
  if (error != nullptr) {
    g_list_free_full(items, g_object_unref);
    return std::unexpected(failure_of(error));
  }
  // Success with an empty optional, which stays the answer when the search found nothing.
  std::expected<std::optional<std::string>, CredentialFailure> answer = std::optional<std::string>();
  if (items != nullptr) {
    auto* item = static_cast<SecretItem*>(items->data);
    SecretValue* secret = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    // Null when the stored value is not plain text, which ends in the "could not be read" failure.
    // The text belongs to `secret`, so it is copied before the unref.
    const gchar* text = secret != nullptr ? secret_value_get_text(secret) : nullptr;
    if (text != nullptr) answer = std::optional<std::string>(std::string(text));
    else if (secret_item_get_locked(item))
      answer = std::unexpected(CredentialFailure{"the keyring holding it is locked and was not unlocked"});
    else answer = std::unexpected(CredentialFailure{"its secret could not be read"});
    if (secret != nullptr) secret_value_unref(secret);
  }
  g_list_free_full(items, g_object_unref);
  return answer;
}

std::expected<void, CredentialFailure> credential_store_delete(std::string_view service, std::string_view account) {
  if (auto refused = refuse_credential_nul(service, account)) return std::unexpected(std::move(*refused));
  const std::string s(service), a(account);
  GError* error = nullptr;
  // The boolean result is left unused because it is also false when nothing matched: deleting an
  // absent entry succeeds, and only `error` marks a failure.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(failure_of(error));
  return {};
}

}  // namespace tavlen::platform
