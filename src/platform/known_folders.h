// The user's known folders, found through the XDG base-directory variables, and the application's
// own folders beneath them (identifier com.orvek.tavlen). Values are read from the environment on
// every call, so tests can point them at a temporary folder. Thread-safe; takes no lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavlen::platform {

inline constexpr const char* kAppIdentifier = "com.orvek.tavlen";

// The user's profile folder ($HOME, else the password database entry).
std::expected<std::filesystem::path, std::string> home_folder();

// Roaming application data: $XDG_CONFIG_HOME, default ~/.config.
std::expected<std::filesystem::path, std::string> roaming_data_folder();
// Local application data: $XDG_DATA_HOME, default ~/.local/share.
std::expected<std::filesystem::path, std::string> local_data_folder();
// Caches: $XDG_CACHE_HOME, default ~/.cache.
std::expected<std::filesystem::path, std::string> cache_folder();

// The application's folder inside each of the above (not created here).
std::expected<std::filesystem::path, std::string> app_roaming_folder();
std::expected<std::filesystem::path, std::string> app_local_folder();
std::expected<std::filesystem::path, std::string> app_cache_folder();

}  // namespace tavlen::platform
