#include "core/log_pseudonym.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>

#include "base/ascii.h"
#include "base/atomic_writer.h"
#include "base/sha256.h"
#include "base/unicode_text.h"
#include "base/whole_file.h"
#include "platform/flush.h"
#include "platform/random.h"
#include "platform/utf8.h"

namespace tavlen::core {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::uintmax_t kLargestKeyFile = 1 << 20;

struct KeyStore {
  std::shared_mutex lock;
  std::optional<LogKey> key;
};

// Never destroyed, so that threads still logging while the process exits find it intact.
KeyStore& key_store() {
  static KeyStore* const store = new KeyStore;
  return *store;
}

// Two random version-4 UUIDs, one after the other. Without a random source no pseudonym can be
// made, and logging names in the clear is not an option, so the process stops.
LogKey make_new_key() {
  LogKey key{};
  for (std::size_t half = 0; half < 2; ++half) {
    auto uuid = platform::random_uuid_v4();
    if (!uuid) {
      std::fputs(("tavlen: cannot make the log key: " + uuid.error() + "\n").c_str(), stderr);
      std::abort();
    }
    std::copy(uuid->begin(), uuid->end(), key.begin() + 16 * half);
  }
  return key;
}

const LogKey& per_run_key() {
  static const LogKey key = make_new_key();
  return key;
}

// Each two-byte group reads as an unsigned base-16 number: two hex digits, or "+" and one digit.
std::optional<LogKey> parse_key_text(std::string_view raw) {
  if (!platform::is_valid_utf8(raw)) return std::nullopt;
  std::string_view text = base::trim_white_space(raw);
  if (text.size() != 64) return std::nullopt;
  LogKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    char first = text[2 * i], second = text[2 * i + 1];
    int low = base::hex_digit_value(second);
    int high = first == '+' ? 0 : base::hex_digit_value(first);
    if (low < 0 || high < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

std::optional<LogKey> read_key_file(const std::filesystem::path& file) {
  // A valid file is 64 digits with some white space; a huge one is not read into memory.
  auto text = base::read_whole_file(file, kLargestKeyFile + 1);
  if (!text || text->size() > kLargestKeyFile) return std::nullopt;
  return parse_key_text(*text);
}

std::string key_hex(const LogKey& key) {
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : key) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
  }
  return out;
}

// The atomic writer's steps, with the temporary file made owner-only before the key goes in, so
// the key is never readable by other users of the computer, not even for a moment.
void write_key_file(const std::filesystem::path& folder, const std::filesystem::path& file,
                    const LogKey& key) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) return;
  auto temp = base::create_temp_file(folder);
  if (!temp) return;
  std::filesystem::permissions(
      temp->path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, code);
  bool written = !code && base::write_temp_contents(std::move(temp->file), key_hex(key), true) &&
                 base::rename_temp_over(temp->path, file);
  if (!written) {
    std::filesystem::remove(temp->path, code);
    return;
  }
  (void)platform::flush_folder(folder);
}

// HMAC-SHA-256 with the keyed state kept per thread: setting the key hashes the padded key
// blocks, which costs more than a short name itself, so it is done only when the key changes.
class PseudonymMac {
 public:
  PseudonymMac() = default;
  ~PseudonymMac() { EVP_MAC_CTX_free(context_); }
  PseudonymMac(const PseudonymMac&) = delete;
  PseudonymMac& operator=(const PseudonymMac&) = delete;

  void release() {
    EVP_MAC_CTX_free(context_);
    context_ = nullptr;
    keyed_ = false;
  }

  // False when the library cannot serve; the caller then uses the one-shot form.
  bool digest(const LogKey& key, std::string_view name, unsigned char* out, std::size_t* length) {
    if (context_ == nullptr && !make_context()) return false;
    bool same_key = keyed_ && key == key_;
    int ready = same_key ? EVP_MAC_init(context_, nullptr, 0, nullptr)
                         : EVP_MAC_init(context_, key.data(), key.size(), nullptr);
    if (ready != 1) {
      keyed_ = false;
      return false;
    }
    key_ = key;
    keyed_ = true;
    return EVP_MAC_update(context_, reinterpret_cast<const unsigned char*>(name.data()),
                          name.size()) == 1 &&
           EVP_MAC_final(context_, out, length, EVP_MAX_MD_SIZE) == 1;
  }

 private:
  bool make_context() {
    // Links in the initialisation that keeps OpenSSL's state past exit, for threads logging then.
    (void)base::crypto_kept_past_exit();
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) return false;
    context_ = EVP_MAC_CTX_new(mac);
    if (context_ == nullptr) return false;
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                           OSSL_PARAM_construct_end()};
    if (EVP_MAC_CTX_set_params(context_, params) == 1) return true;
    release();
    return false;
  }

  EVP_MAC_CTX* context_ = nullptr;
  LogKey key_{};
  bool keyed_ = false;
};

PseudonymMac& pseudonym_mac() {
  thread_local PseudonymMac mac;
  return mac;
}

}  // namespace

std::string isolate_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 6);
  out += kFirstIsolate;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t mark = text.find("\xE2\x81", at);
    if (mark == std::string_view::npos || mark + 2 >= text.size()) {
      out += text.substr(at);
      break;
    }
    char third = text[mark + 2];
    if (third == '\xA8' || third == '\xA9') {
      out += text.substr(at, mark - at);
      at = mark + 3;
    } else {
      out += text.substr(at, mark + 2 - at);
      at = mark + 2;
    }
  }
  out += kPopIsolate;
  return out;
}

std::string log_name_pseudonym(const LogKey& key, std::string_view name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (!pseudonym_mac().digest(key, name, digest, &length)) {
    unsigned int fallback = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &fallback);
  }
  std::string out = "{n:";
  for (int i = 0; i < 5; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  out += '}';
  return out;
}

void load_log_pseudonym_key(const std::filesystem::path& folder) {
  std::filesystem::path file = folder / kLogKeyFileName;
  std::optional<LogKey> key = read_key_file(file);
  if (!key) {
    key = make_new_key();
    write_key_file(folder, file, *key);
  }
  KeyStore& store = key_store();
  std::unique_lock guard(store.lock);
  store.key = *key;
}

void release_thread_crypto() {
  pseudonym_mac().release();
  OPENSSL_thread_stop();
}

LogKey current_log_key() {
  KeyStore& store = key_store();
  {
    std::shared_lock guard(store.lock);
    if (store.key) return *store.key;
  }
  return per_run_key();
}

}  // namespace tavlen::core
