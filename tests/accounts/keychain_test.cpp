// Session secrets through the Secret Service, against a gnome-keyring-daemon of our own on a
// private session bus (its files in a scratch home), and the server address in config.json.
#include "accounts/keychain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "accounts/server_url.h"
#include "core/settings.h"
#include "platform/known_folders.h"
#include "support/eventually.h"

namespace tavlen::accounts {
namespace {

// Runs a shell command and gives back what it wrote to standard output. A command that cannot
// start gives an empty string and the exit status is dropped, so callers judge success by the text
// alone.
std::string run_reading(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// Brings up the bus and the keyring daemon once for the whole run. The environment variables are
// set before the daemons start because child processes inherit them; set later, the daemons would
// use the real home and session.
class PrivateKeyring : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("tavlen-keyring-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_ / "run");
    // The XDG rules ask for a runtime folder that only its owner can enter.
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    // The address comes on the first line and the process id on the second, so getline has to take
    // the address before the number is extracted.
    std::istringstream bus(run_reading("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null"));
    std::string address;
    std::getline(bus, address);
    bus >> bus_pid_;
    // run_reading reports no error, so an empty address is the sign of a failed start.
    ASSERT_FALSE(address.empty()) << "could not start a private session bus (dbus-daemon --session)";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The keyring is created and unlocked with the password read from standard input.
    FILE* keyring = ::popen("gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1", "w");
    ASSERT_NE(keyring, nullptr) << "could not start gnome-keyring-daemon";
    // No newline is sent; pclose then ends the input, which completes the password, and waits for
    // the command to return.
    std::fputs("test-password", keyring);
    ::pclose(keyring);
    const std::string probe =
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null";
    // The bus answers "boolean true" once some process owns the name. The daemon goes to the
    // background, so its command may return before that; the bus is asked every 100 ms for up to
    // 60 s.
    const auto owned = [&] { return run_reading(probe).find("boolean true") != std::string::npos; };
    if (testing::eventually(owned, std::chrono::seconds(60), std::chrono::milliseconds(100))) return;
    FAIL() << "gnome-keyring-daemon did not take org.freedesktop.secrets on the private bus";
  }
  void TearDown() override {
    // The id stays 0 when the bus did not start, and kill with 0 would signal this process's own
    // group.
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);  // the keyring daemon leaves with its bus
    std::error_code ignored;
    // The overload with an error code keeps a file that cannot be removed from throwing during
    // teardown.
    std::filesystem::remove_all(home_, ignored);
  }

 private:
  std::filesystem::path home_;
  pid_t bus_pid_ = 0;
};

// Registered during static initialisation, before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
const auto* const keyring = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

TEST(Keychain, StoresReadsReplacesAndDeletes) {
  auto store = keychain_entry();
  ASSERT_TRUE(store);
  const std::string key = " session-v3:http://127.0.0.1:1|U1 ";  // passed unchanged, spaces included
  // A missing entry is a success that holds nullopt; value() would throw if the lookup itself had
  // failed.
  EXPECT_EQ((*store)->get_secret(key).value(), std::nullopt);
  // Deleting an entry that does not exist succeeds too.
  EXPECT_TRUE((*store)->delete_secret(key).has_value());
  ASSERT_TRUE((*store)->set_secret(key, "token-one"));
  EXPECT_EQ((*store)->get_secret(key).value(), "token-one");
  // The same key without its outer spaces and with a small u must find nothing: keys are neither
  // trimmed nor case-folded.
  EXPECT_EQ((*store)->get_secret("session-v3:http://127.0.0.1:1|u1").value(), std::nullopt);
  ASSERT_TRUE((*store)->set_secret(key, "token-two"));
  EXPECT_EQ((*store)->get_secret(key).value(), "token-two");
  ASSERT_TRUE((*store)->delete_secret(key));
  EXPECT_EQ((*store)->get_secret(key).value(), std::nullopt);
}

TEST(Keychain, ANewStoreSeesWhatAnotherWrote) {
  // The writing store is a temporary, gone before the read, so the value has to come from the
  // service and not from the object.
  ASSERT_TRUE(KeychainStore(platform::kAppIdentifier).set_secret("revoke-v1:s|u#1", "kept"));
  EXPECT_EQ(keychain_entry().value()->get_secret("revoke-v1:s|u#1").value(), "kept");
}

TEST(Keychain, RefusesAKeyOrValueWithANulInsteadOfCuttingIt) {
  KeychainStore store(platform::kAppIdentifier);
  ASSERT_TRUE(store.set_secret("nul-key", "before"));
  // The explicit lengths keep what follows the NUL: 7 + 1 + 4 = 12 characters here and 5 + 1 + 4 =
  // 10 in the value. Without them the strings would end at the NUL.
  const std::string key_with_nul("nul-key\0tail", 12);
  const std::string value_with_nul("after\0tail", 10);
  // The three calls run in order while the array is being built, so every refusal has happened
  // before the first check.
  const struct {
    std::expected<void, std::string> done;
    std::string message;
  } cases[] = {
      {store.set_secret(key_with_nul, "after"),
       "keychain set (nul-key\\0tail): the key holds a NUL character, which the credential store cannot keep"},
      {store.set_secret("nul-key", value_with_nul),
       "keychain set (nul-key): the value holds a NUL character, which the credential store cannot keep"},
      {store.delete_secret(key_with_nul),
       "keychain delete (nul-key\\0tail): the key holds a NUL character, which the credential store cannot keep"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.done.has_value()) << c.message;
    EXPECT_EQ(c.done.error(), c.message);
  }
  // Reading refuses such a key as well, where a cut key would have found "before".
  EXPECT_FALSE(store.get_secret(key_with_nul).has_value());
  // Neither refusal reached the entry a cut-short key or value would have replaced or deleted.
  EXPECT_EQ(store.get_secret("nul-key").value(), "before");
  ASSERT_TRUE(store.delete_secret("nul-key"));
}

// Locks the default collection through the Secret Service, as a screen lock does. Unlocking it
// takes the keyring's password on a prompt, which here has no one to answer, so the keyring stays
// locked for the rest of the run: this test comes after the others that use it.
void lock_keyring() {
  run_reading(
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/aliases/default 2>&1");
}

TEST(Keychain, ALockedKeyringIsAFailureNotAMissingEntry) {
  KeychainStore store(platform::kAppIdentifier);
  // Stored while the keyring is still unlocked; after the lock there would be nothing to find.
  ASSERT_TRUE(store.set_secret("session-v3:locked|u1", "kept-token"));
  lock_keyring();
  auto read = store.get_secret("session-v3:locked|u1");
  ASSERT_FALSE(read.has_value()) << (read->has_value() ? "read " + **read : std::string("answered none"));
  EXPECT_EQ(read.error(), "keychain get (session-v3:locked|u1): the keyring holding it is locked and was not unlocked");
  // A key with no entry still reads as nullopt under the lock, so the failure above belongs to an
  // entry that was found but could not be opened.
  auto missing = store.get_secret("session-v3:locked|none");
  EXPECT_TRUE(missing && *missing == std::nullopt) << (missing ? "read a value" : missing.error());
}

// Uses one folder for both places. The lambda holds its own copy of the path, since the store may
// call it after the argument is gone.
core::SettingsPlaces places(const std::filesystem::path& folder) {
  auto at = [folder]() -> std::expected<std::filesystem::path, std::string> { return folder; };
  return core::SettingsPlaces{at, at};
}

// Reads through a new store, so the result comes from the file and not from anything the writing
// store remembers.
core::AppConfig saved_config(const std::filesystem::path& folder) {
  core::SettingsStore store(places(folder));
  return core::read_app_config(store);
}

TEST(ServerUrl, StoredAsSentAndClearedWhenBlank) {
  const auto folder = std::filesystem::temp_directory_path() / ("tavlen-server-url-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  core::SettingsStore store(places(folder));
  ASSERT_TRUE(store_server_url(store, std::string(" https://sync.example/ ")));
  EXPECT_EQ(core::read_app_config(store).server_url, " https://sync.example/ ");
  EXPECT_EQ(saved_config(folder).server_url, " https://sync.example/ ");
  // Empty text, white space alone and no value at each mean the same: no server address.
  for (const std::optional<std::string>& blank : {std::optional<std::string>(""), std::optional<std::string>("\t\n"),
                                                  std::optional<std::string>()}) {
    ASSERT_TRUE(store_server_url(store, blank));
    EXPECT_EQ(saved_config(folder).server_url, std::nullopt);
  }
  std::ifstream file(folder / "config.json");
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  // A cleared address stays in the file as an explicit null; the member is not left out.
  EXPECT_NE(text.find("\"server_url\": null"), std::string::npos) << text;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavlen::accounts
