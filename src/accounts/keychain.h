// Session secrets in the operating system's credential store: `keychain_set`, `keychain_get`,
// `keychain_delete`. Keys are the page's, opaque here; values are never logged nor put in an
// error text.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/call.h"

namespace tavlen::accounts {

// What the commands reach the store through.
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual std::expected<void, std::string> set_secret(std::string_view key, std::string_view value) = 0;
  virtual std::expected<std::optional<std::string>, std::string> get_secret(std::string_view key) = 0;
  virtual std::expected<void, std::string> delete_secret(std::string_view key) = 0;
};

// The store under the application identifier as service name; nothing cached between calls.
class KeychainStore final : public SessionStore {
 public:
  explicit KeychainStore(std::string service) : service_(std::move(service)) {}
  std::expected<void, std::string> set_secret(std::string_view key, std::string_view value) override;
  std::expected<std::optional<std::string>, std::string> get_secret(std::string_view key) override;
  std::expected<void, std::string> delete_secret(std::string_view key) override;

 private:
  std::string service_;
};

// The store the commands use; logs "[secrets] session store is the OS keychain" once per process.
std::expected<std::unique_ptr<SessionStore>, std::string> keychain_entry();

void keychain_set_command(core::Call call, core::Managed& app);
void keychain_get_command(core::Call call, core::Managed& app);
void keychain_delete_command(core::Call call, core::Managed& app);

}  // namespace tavlen::accounts
