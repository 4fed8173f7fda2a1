/*
 * Works out the user's config, data and cache folders from the XDG variables, or else from
 * defaults under the home folder, and adds the application's identifier for the app variants. An
 * unknown home is an error only when it is needed, and that error is passed up unchanged. The
 * folders are neither created nor checked for existence.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tavlen::platform {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// XDG says relative values are invalid and must be ignored.
std::expected<std::filesystem::path, std::string> xdg_or_default(const char* variable,
                                                                  const char* fallback) {
  std::string value = env(variable);
  // XDG_CACHE_HOME as "/var/c" is used without looking for a home at all; as "tmp/c" it is passed
  // over, giving .cache under the home folder.
  if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
  auto home = home_folder();
  if (!home) return home;
  return *home / fallback;
}

std::expected<std::filesystem::path, std::string> with_app(
    std::expected<std::filesystem::path, std::string> base) {
  if (!base) return base;
  return *base / kAppIdentifier;
}

}  // namespace

std::expected<std::filesystem::path, std::string> home_folder() {
  std::string home = env("HOME");
  // HOME is taken as it stands, even if relative; only the user database's entry below must start
  // with a slash.
  if (!home.empty()) return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are tested. The strings of `entry`
  // lie in `buffer`, and the path copies its text out before that goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::unexpected(std::string("the profile folder is not known (HOME is not set)"));
}

std::expected<std::filesystem::path, std::string> roaming_data_folder() {
  return xdg_or_default("XDG_CONFIG_HOME", ".config");
}
std::expected<std::filesystem::path, std::string> local_data_folder() {
  return xdg_or_default("XDG_DATA_HOME", ".local/share");
}
std::expected<std::filesystem::path, std::string> cache_folder() {
  return xdg_or_default("XDG_CACHE_HOME", ".cache");
}

std::expected<std::filesystem::path, std::string> app_roaming_folder() {
  return with_app(roaming_data_folder());
}
std::expected<std::filesystem::path, std::string> app_local_folder() {
  return with_app(local_data_folder());
}
std::expected<std::filesystem::path, std::string> app_cache_folder() {
  return with_app(cache_folder());
}

}  // namespace tavlen::platform
