// The updater: asks the update host's manifest for a newer version, downloads its package for this
// platform with progress, checks the package's signature against the updater's public key before
// anything is unpacked, unpacks it beside the running program's folder, checks that the new
// program starts (`--version` names the offered version), and swaps the folders with one rename.
// The previous folder is kept as "<folder>.previous" until the new program has started once.
//
// The program's folder holds the program, its window module and `release.json` (what `make
// package` writes); a program that runs from a build folder, without that file, does not update
// itself. An optional `updater.json` in the folder ({"endpoint", "pubkey", "caFile"}) replaces the
// configuration's endpoint and key for that copy: it has the trust of the program beside it.
//
// Blocking functions, called from a thread of their own. `Updater` keeps the offer found by the
// last check and the program to restart into under its own mutex, held only to copy them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tavlen::update {

struct UpdaterSettings {
  std::string endpoint;  // the manifest's https address
  std::string pubkey;    // base64 of the minisign public key text
  std::string running_version;
  std::filesystem::path program_folder;  // the folder of the running program
  std::optional<std::string> ca_file;    // a PEM file of the CAs the host's certificate chains to
  std::uint64_t max_download_bytes = 512ull << 20;
  std::chrono::seconds timeout{600};
};

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;
};

// What the download tells as it goes: "Started" (with the content length, when the host gave
// one), "Progress" (the bytes of one chunk), "Finished".
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk)> progress;
  std::function<void()> finished;
};

inline constexpr std::string_view kReleaseFile = "release.json";
inline constexpr std::string_view kOverridesFile = "updater.json";
inline constexpr std::string_view kProgramFile = "tavlen";

// The settings of the running program: the configuration's endpoint and key, the folder of
// /proc/self/exe, and that folder's `updater.json` when it has one. Failure: the overrides file
// is there and not readable.
std::expected<UpdaterSettings, std::string> settings_for_this_program(std::string endpoint, std::string pubkey,
                                                                      std::string running_version);

// Fetches and reads the manifest; an offer only for a version above the running one that has a
// package for this platform. Failures, one line each: a copy that is no installed package (nothing
// is fetched), the transfer's, the manifest's, "the update v{} has no package for {platform}".
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterSettings& settings);

// Downloads, verifies, unpacks, checks and swaps in the offer; answers the path of the new
// program. On any failure nothing of the running program's folder has changed and what was
// downloaded or unpacked is removed.
std::expected<std::filesystem::path, std::string> install_update(const UpdaterSettings& settings,
                                                                 const UpdateOffer& offer,
                                                                 const DownloadEvents& events);

// At start-up: removes what an earlier update left beside the program's folder (the previous
// folder, once this program has started; unpacked or downloaded leftovers of a failed attempt).
void tidy_after_update(const std::filesystem::path& program_folder);

// The process's updater: the last check's offer and the program a restart starts.
class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // check_for_update, remembering the offer (or forgetting an earlier one).
  std::expected<std::optional<UpdateOffer>, std::string> check();
  // install_update of the remembered offer; "there is no update to install" without one. An offer
  // installed already in this run is not installed again.
  std::expected<void, std::string> download_and_install(const DownloadEvents& events);
  // The program a restart should start: the new one after an install, else none.
  std::optional<std::filesystem::path> restart_program() const;

 private:
  const UpdaterSettings settings_;
  mutable std::mutex mutex_;
  std::optional<UpdateOffer> offer_;                     // guarded by mutex_
  std::optional<std::filesystem::path> restart_program_;  // guarded by mutex_
  std::string installed_version_;                         // guarded by mutex_
};

// The process-wide updater that the setup hook adds; null before that.
Updater* process_updater();
void set_process_updater(std::unique_ptr<Updater> updater);

}  // namespace tavlen::update
