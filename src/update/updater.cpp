/*
 * Finds, downloads, checks and installs a new version of the running program, replacing its whole
 * folder. check_for_update fetches the manifest and returns an offer only for a newer version;
 * install_update downloads that offer beside the program folder, verifies the signature, unpacks
 * it into a staging folder, tries the new program and only then swaps the two folders. The old
 * folder stays under a ".previous" name until tidy_after_update removes it. Updater keeps the last
 * offer and the installed version under its mutex, so check comes before download_and_install, and
 * restart_program has a value after a successful install.
 */
#include "update/updater.h"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "base/whole_file.h"
#include "core/log.h"
#include "json/reader.h"
#include "json/value.h"
#include "platform/child_process.h"
#include "platform/random.h"
#include "platform/rename.h"
#include "update/minisign.h"
#include "update/package_archive.h"
#include "update/update_manifest.h"

namespace tavlen::update {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "desktop_lib::updater";
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
constexpr std::uint64_t kMaxUnpackedBytes = 2ull << 30;

void start_curl() {
  // The static makes the global start happen once and finish before any thread goes on to use
  // curl.
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)started;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// What on_data needs during one transfer. It lives on fetch's stack, which is enough because
// curl_easy_perform blocks until the transfer is over.
struct Transfer {
  std::function<bool(const char*, std::size_t)> sink;  // false stops the transfer
  std::uint64_t received = 0;
  std::uint64_t limit = 0;
  bool over_limit = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Counted before the data is passed on, so the sink never gets the piece that crosses the limit.
  // Returning a number other than `n` makes curl stop the transfer.
  t->received += n;
  if (t->received > t->limit) {
    t->over_limit = true;
    return 0;
  }
  return t->sink(data, n) ? n : 0;
}

// One GET of an https address; the body goes to `sink`. Failures: "… could not be fetched: …".
std::expected<void, std::string> fetch(const UpdaterSettings& settings, const std::string& url, std::string_view what,
                                       std::uint64_t limit, std::function<bool(const char*, std::size_t)> sink,
                                       std::function<void(CURL*)> on_started = {}) {
  auto fail = [&](std::string why) { return std::unexpected(std::string(what) + " could not be fetched: " + why); };
  if (!url.starts_with("https://")) return fail("its address does not use https");
  start_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("the transfer could not start");
  Transfer transfer{std::move(sink), 0, limit, false};
  bool announced = false;
  // The caller's sink is moved out first, because the wrapper that takes its place in `transfer`
  // has to call it.
  std::function<bool(const char*, std::size_t)> inner = std::move(transfer.sink);
  transfer.sink = [&](const char* data, std::size_t n) {
    // on_started waits for the first data, when the response's headers have arrived and its length
    // can be asked for.
    if (!announced && on_started) on_started(curl.get());
    announced = true;
    return inner(data, n);
  };
  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect must stay on https as well; the check of `url` above covers the first address only.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // A status of 400 or more becomes an error, so an error page is not taken for the manifest or
  // the package.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for its timeouts, which would not be safe in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  // This bounds the whole transfer, so a large package on a slow line has to fit in it too.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(settings.timeout.count()));
  // Refuses a too large body at once when the server tells its length; on_data enforces the same
  // limit when it does not.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(c, CURLOPT_USERAGENT, ("Tavlen/" + settings.running_version).c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (settings.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file->c_str());
  const CURLcode code = curl_easy_perform(c);
  // An empty body never reaches the sink, so the start is announced here instead.
  if (code == CURLE_OK && !announced && on_started) on_started(c);
  // Tested before the general error, since a stop by on_data would otherwise show up as a mere
  // write error.
  if (transfer.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
    return fail("it is larger than the " + std::to_string(limit) + " bytes allowed");
  }
  if (code == CURLE_PARTIAL_FILE) return fail("the download ended before all of it arrived");
  // curl does not fill the buffer for each error; the general text for the code stands in when it
  // is empty.
  if (code != CURLE_OK) return fail(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code));
  return {};
}

std::string random_suffix() {
  std::array<std::uint8_t, 6> bytes{};
  (void)platform::fill_random_bytes(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Two hex digits for each byte, high half first: 0xa7 adds "a7", and six bytes make 12
  // characters.
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// For "/opt/tavlen" this is "/opt/tavlen.previous", and the staging prefix is ".tavlen-update-".
// Both names lie in the parent folder, and tidy_after_update finds leftovers by them, so a change
// here must hold for both sides.
fs::path previous_folder(const fs::path& folder) { return folder.parent_path() / (folder.filename().string() + ".previous"); }
std::string staging_prefix(const fs::path& folder) { return "." + folder.filename().string() + "-update-"; }

// Removes on destruction unless released: the download and the unpacked folder of an attempt.
struct Leftover {
  fs::path path;
  ~Leftover() {
    // An empty path means released: clearing `path` is how an owner keeps what it names.
    if (path.empty()) return;
    std::error_code ec;
    // The overload with an error code does not throw for a failed removal, which matters in a
    // destructor.
    fs::remove_all(path, ec);
  }
};

// Only a folder that `make package` made updates itself; a build folder does not even ask.
std::expected<void, std::string> check_is_package(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / kReleaseFile, ec)) {
    return std::unexpected("this copy runs from " + folder.string() +
                           ", which is not an installed package, so it cannot update itself");
  }
  return {};
}

std::expected<void, std::string> check_program_folder(const fs::path& folder) {
  if (auto package = check_is_package(folder); !package) return package;
  const fs::path parent = folder.parent_path();
  // The parent has to take the download, the staging folder and the renames; the program folder
  // must be writable so that its files can be deleted once it is the old version.
  for (const fs::path& place : {parent, folder}) {
    if (::access(place.c_str(), W_OK) != 0) {
      return std::unexpected("the folder " + place.string() +
                             " is not writable for you (it may belong to a system package), so Tavlen cannot "
                             "update itself there; install the new version the way you installed this one");
    }
  }
  return {};
}

}  // namespace

std::expected<UpdaterSettings, std::string> settings_for_this_program(std::string endpoint, std::string pubkey,
                                                                      std::string running_version) {
  UpdaterSettings s;
  s.endpoint = std::move(endpoint);
  s.pubkey = std::move(pubkey);
  s.running_version = std::move(running_version);
  std::error_code ec;
  // The link names the program file itself, however it was started, so its parent is the folder to
  // replace.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("could not find this program: " + ec.message());
  s.program_folder = self.parent_path();
  const fs::path overrides = s.program_folder / kOverridesFile;
  // The overrides file is optional. When it exists, it must be a readable JSON object, and each
  // string member found replaces the value passed in; the others stay.
  if (!fs::exists(overrides, ec)) return s;
  auto text = base::read_whole_file(overrides, 1 << 16);
  if (!text) return std::unexpected("could not read " + overrides.string() + ": " + text.error().text);
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return std::unexpected(overrides.string() + " is not a JSON object");
  if (auto e = string_member(*value, "endpoint")) s.endpoint = *e;
  if (auto k = string_member(*value, "pubkey")) s.pubkey = *k;
  if (auto ca = string_member(*value, "caFile")) s.ca_file = *ca;
  return s;
}

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterSettings& settings) {
  // Comes before the fetch, so a copy that cannot update itself makes no request.
  if (auto package = check_is_package(settings.program_folder); !package) return std::unexpected(package.error());
  std::string text;
  auto fetched = fetch(settings, settings.endpoint, "the update manifest", kMaxManifestBytes,
                       [&](const char* data, std::size_t n) {
                         text.append(data, n);
                         return true;
                       });
  if (!fetched) return std::unexpected(fetched.error());
  auto manifest = parse_manifest(text);
  if (!manifest) return std::unexpected(manifest.error());
  auto order = compare_versions(manifest->version, settings.running_version);
  // parse_manifest has already accepted the manifest's version, so an empty order means that the
  // running version could not be read; that counts as no update, not as an error.
  if (!order || *order <= 0) {
    core::log_info(kLog, "[updater] the update host offers v" + manifest->version + ", not newer than v" +
                             settings.running_version);
    return std::nullopt;
  }
  auto package = manifest->platforms.find(std::string(this_platform()));
  // Reached only for a newer version; a missing package for this platform is then an error, not
  // "no update".
  if (package == manifest->platforms.end()) {
    return std::unexpected("the update v" + manifest->version + " has no package for " + std::string(this_platform()));
  }
  core::log_info(kLog, "[updater] v" + manifest->version + " is available (running v" + settings.running_version + ")");
  return UpdateOffer{manifest->version, manifest->notes, manifest->pub_date, package->second.url,
                     package->second.signature};
}

std::expected<fs::path, std::string> install_update(const UpdaterSettings& settings, const UpdateOffer& offer,
                                                    const DownloadEvents& events) {
  const fs::path folder = settings.program_folder;
  auto order = compare_versions(offer.version, settings.running_version);
  // Checked again for the offer given here. A version that passes has no slash in it, which the
  // staging folder's name below relies on.
  if (!order || *order <= 0) {
    return std::unexpected("the update v" + offer.version + " is not newer than the running v" + settings.running_version);
  }
  if (auto usable = check_program_folder(folder); !usable) return std::unexpected(usable.error());
  // The key and the signature are parsed before the download, so a malformed one costs no
  // transfer.
  auto key = parse_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(offer.signature);
  if (!signature) return std::unexpected(signature.error());

  // The download, beside the folder so that the swap stays on one file system.
  const fs::path parent = folder.parent_path();
  // Declared outside the block below, so the file is removed on each way out of this function,
  // success included.
  Leftover download{parent / (staging_prefix(folder) + random_suffix() + ".tar.gz")};
  {
    // "x" refuses a file that exists already, and "e" keeps the descriptor from child programs.
    // The block closes the file before it is verified and unpacked.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(download.path.c_str(), "wbxe"), &std::fclose);
    if (!out) return std::unexpected("could not save the download in " + parent.string());
    auto fetched = fetch(
        settings, offer.url, "the update package", settings.max_download_bytes,
        [&](const char* data, std::size_t n) {
          // A short write, such as on a full disk, returns false and so ends the transfer.
          if (std::fwrite(data, 1, n, out.get()) != n) return false;
          if (events.progress) events.progress(n);
          return true;
        },
        [&](CURL* c) {
          // curl reports -1 when the server gave no length; the caller then gets an empty optional
          // instead of a total.
          curl_off_t length = -1;
          curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
          if (events.started) events.started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
        });
    if (!fetched) return std::unexpected(fetched.error());
    // Data may still sit in the stream's buffer; flushing here brings a late write error to light
    // before the file is read back.
    if (std::fflush(out.get()) != 0) return std::unexpected("could not save the download in " + parent.string());
  }
  if (events.finished) events.finished();
  // Must stay ahead of unpacking: nothing from the download is unpacked or started until its
  // signature matches.
  if (auto verified = verify_file(*key, *signature, download.path); !verified) return std::unexpected(verified.error());

  Leftover staging{parent / (staging_prefix(folder) + offer.version)};
  std::error_code ec;
  // The name depends only on the version, so an interrupted attempt may have left it behind, and
  // unpack_package refuses a folder that exists.
  fs::remove_all(staging.path, ec);
  if (auto unpacked = unpack_package(download.path, staging.path, kMaxUnpackedBytes); !unpacked) {
    return std::unexpected(unpacked.error());
  }
  // A trial run before the swap shows that the new program starts on this machine and is the
  // version offered: for 1.3.0 it must exit with 0 and print "tavlen 1.3.0". On failure the
  // installed folder is still untouched.
  auto ran = platform::run_program({(staging.path / kProgramFile).string(), "--version"}, std::chrono::seconds(30));
  if (!ran) return std::unexpected("the new program did not start: " + ran.error());
  std::string said = ran->standard;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (ran->exit_status != 0 || said != "tavlen " + offer.version) {
    return std::unexpected("the package holds " + (said.empty() ? std::string("no program that starts") : said) +
                           ", not tavlen " + offer.version);
  }
  // This copy's own overrides stay with it.
  if (fs::exists(folder / kOverridesFile, ec)) {
    fs::copy_file(folder / kOverridesFile, staging.path / kOverridesFile, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected("could not keep " + std::string(kOverridesFile) + ": " + ec.message());
  }
  // Frees the ".previous" name, which the rename after the swap will not overwrite.
  fs::remove_all(previous_folder(folder), ec);
  if (auto swapped = platform::exchange_paths(staging.path, folder); !swapped) {
    return std::unexpected("could not put the new version in place: " + swapped.error().message);
  }
  // The staging name holds the old program now: kept as the previous folder until the new one ran.
  if (platform::rename_no_replace(staging.path, previous_folder(folder))) staging.path.clear();
  // If that rename failed, staging still holds its path, and its destructor removes the old
  // program's folder.
  core::log_info(kLog, "[updater] installed v" + offer.version + " over v" + settings.running_version);
  // The folder's path is unchanged by the swap, so this names the new program.
  return folder / kProgramFile;
}

// Removes the previous folder and all that carries the staging prefix. It must not run during an
// install from the same folder, whose download and staging folder carry that prefix too.
void tidy_after_update(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / kReleaseFile, ec)) return;
  const fs::path parent = folder.parent_path();
  const std::string prefix = staging_prefix(folder);
  // Paths are collected first and deleted afterwards, so the parent folder does not change while
  // it is being listed.
  std::vector<fs::path> leftovers;
  if (fs::exists(previous_folder(folder), ec)) leftovers.push_back(previous_folder(folder));
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) {
    // A path that cannot be removed is logged, and the loop goes on with the others.
    fs::remove_all(path, ec);
    if (ec) core::log_warn(kLog, "[updater] could not remove " + core::isolate_text(path.string()) + ": " + ec.message());
  }
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check() {
  // The request runs without the mutex, so other calls do not wait for the network.
  auto found = check_for_update(settings_);
  std::lock_guard lock(mutex_);
  // A check that finds nothing newer clears an earlier offer; a failed check leaves it in place.
  if (found) offer_ = *found;
  return found;
}

std::expected<void, std::string> Updater::download_and_install(const DownloadEvents& events) {
  // Static, so it guards the whole process and not just this Updater.
  static std::atomic<bool> installing{false};
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy: the download takes long and calls the caller's events, so the mutex is not
    // held meanwhile, and a new check may replace offer_.
    offer = offer_;
  }
  if (!offer) return std::unexpected(std::string("there is no update to install; check for one first"));
  {
    // Installed already in this run (a restart that did not come): nothing to do again.
    std::lock_guard lock(mutex_);
    if (restart_program_ && installed_version_ == offer->version) return {};
  }
  // exchange sets the flag and returns its old value in one step, so of two threads arriving
  // together only one goes on; the other gets an error instead of waiting.
  if (installing.exchange(true)) return std::unexpected(std::string("an update is being installed already"));
  auto installed = install_update(settings_, *offer, events);
  // Cleared before the result is examined, so a failed install can be tried again.
  installing.store(false);
  if (!installed) {
    core::log_warn(kLog, "[updater] could not install v" + offer->version + ": " + installed.error());
    return std::unexpected(installed.error());
  }
  std::lock_guard lock(mutex_);
  // Both values change under one lock, because the test for a finished install reads them
  // together.
  restart_program_ = *installed;
  installed_version_ = offer->version;
  return {};
}

std::optional<fs::path> Updater::restart_program() const {
  std::lock_guard lock(mutex_);
  return restart_program_;
}

namespace {
std::unique_ptr<Updater>& updater_slot() {
  // Made on first use, and empty until set_process_updater fills it.
  static std::unique_ptr<Updater> slot;
  return slot;
}
}  // namespace

// The pointer is borrowed and null while no updater is set. Setting another destroys the old one
// and takes no lock, so do it while no thread is using the pointer.
Updater* process_updater() { return updater_slot().get(); }
void set_process_updater(std::unique_ptr<Updater> updater) { updater_slot() = std::move(updater); }

}  // namespace tavlen::update
