/*
 * Serves three page commands that set, get and delete secrets in the operating system's credential
 * store. Each command reads its arguments, takes a store from keychain_entry, makes one call on it
 * and answers through the responder once, with JSON or with the first error met. KeychainStore
 * checks once per process how long the store lasts, and turns a platform failure into a text
 * naming the operation and the key.
 */
#include "accounts/keychain.h"

#include <mutex>

#include "core/args.h"
#include "core/log.h"
#include "json/writer.h"
#include "platform/credential_store.h"
#include "platform/known_folders.h"

namespace tavlen::accounts {

namespace {

constexpr std::string_view kTarget = "desktop_lib::keychain";

// The first use checks once that the store outlives the process.
void check_store_lasts() {
  static std::once_flag once;
  // Commands run on the blocking pool, so several can get here together; call_once makes the
  // others wait for the check and keeps the error to one line.
  std::call_once(once, [] {
    const auto kept = platform::credential_store_persistence();
    if (kept == platform::CredentialPersistence::entry_only || kept == platform::CredentialPersistence::process_only)
      core::log_error(kTarget,
                      "[secrets] this build has no operating-system credential store; the client fell back to an "
                      "in-memory store, so session tokens will not survive a restart");
  });
}

// The key as shown in a message: a NUL in it is written as \0, so the message stays plain text.
std::string failed(std::string_view what, std::string_view key, std::string_view cause) {
  std::string shown;
  for (const char c : key) {
    if (c == '\0') shown += "\\0";
    else shown += c;
  }
  // A failed get of the key a, NUL, b with the cause "locked" reads "keychain get (a\0b): locked".
  return "keychain " + std::string(what) + " (" + shown + "): " + std::string(cause);
}

}  // namespace

std::expected<void, std::string> KeychainStore::set_secret(std::string_view key, std::string_view value) {
  check_store_lasts();
  auto done = platform::credential_store_set(service_, key, value);
  if (!done) return std::unexpected(failed("set", key, done.error().text));
  return {};
}

std::expected<std::optional<std::string>, std::string> KeychainStore::get_secret(std::string_view key) {
  check_store_lasts();
  auto found = platform::credential_store_get(service_, key);
  if (!found) return std::unexpected(failed("get", key, found.error().text));
  // Success with an empty optional means nothing is stored under the key, which callers must keep
  // apart from a failed read.
  return std::move(*found);
}

std::expected<void, std::string> KeychainStore::delete_secret(std::string_view key) {
  check_store_lasts();
  auto done = platform::credential_store_delete(service_, key);
  if (!done) return std::unexpected(failed("delete", key, done.error().text));
  return {};
}

std::expected<std::unique_ptr<SessionStore>, std::string> keychain_entry() {
  static std::once_flag once;
  std::call_once(once, [] { core::log_info(kTarget, "[secrets] session store is the OS keychain"); });
  // Each call makes a new store owned by the caller; they all reach the same entries because the
  // service name is the same.
  return std::make_unique<KeychainStore>(platform::kAppIdentifier);
}

// Both arguments are read before the store is touched, so a malformed call changes nothing.
void keychain_set_command(core::Call call, core::Managed&) {
  auto key = core::arg<std::string>(call, "serviceKey");
  if (!key) return call.responder.error(std::move(key.error()));
  auto value = core::arg<std::string>(call, "value");
  if (!value) return call.responder.error(std::move(value.error()));
  auto store = keychain_entry();
  if (!store) return call.responder.error(std::move(store.error()));
  auto done = (*store)->set_secret(*key, *value);
  if (!done) return call.responder.error(std::move(done.error()));
  call.responder.json("null");
}

void keychain_get_command(core::Call call, core::Managed&) {
  auto key = core::arg<std::string>(call, "serviceKey");
  if (!key) return call.responder.error(std::move(key.error()));
  auto store = keychain_entry();
  if (!store) return call.responder.error(std::move(store.error()));
  auto found = (*store)->get_secret(*key);
  if (!found) return call.responder.error(std::move(found.error()));
  // No entry answers null, whereas a stored empty string goes on and answers as a JSON string.
  if (!*found) return call.responder.json("null");
  std::string out;
  json::append_string(out, **found);
  call.responder.json(std::move(out));
}

// Whether deleting an absent key succeeds is up to credential_store_delete; this only passes its
// outcome on.
void keychain_delete_command(core::Call call, core::Managed&) {
  auto key = core::arg<std::string>(call, "serviceKey");
  if (!key) return call.responder.error(std::move(key.error()));
  auto store = keychain_entry();
  if (!store) return call.responder.error(std::move(store.error()));
  auto done = (*store)->delete_secret(*key);
  if (!done) return call.responder.error(std::move(done.error()));
  call.responder.json("null");
}

}  // namespace tavlen::accounts
