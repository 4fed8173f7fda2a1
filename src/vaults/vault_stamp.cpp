/*
 * Reads a folder's channel config into a stamp by way of a reader, a tokenizer and a source
 * stacked on one open file. A path that is no folder, or has no record, gives an empty answer, not
 * an error. The command turns the outcome into its reply.
 */
#include "vaults/vault_stamp.h"

#include <errno.h>
#include <unistd.h>

#include "base/whole_file.h"
#include "core/args.h"
#include "core/error.h"
#include "json/source.h"
#include "json/tokenizer.h"
#include "platform/links.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "vaults/channel_identity_record.h"

namespace tavlen::vaults {

namespace {

class FileReader final : public json::ByteReader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  json::Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, capacity);
      // Zero is the end of the file and counts as success; EINTR, a read interrupted by a signal
      // before any byte came, goes round again.
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(platform::last_os_error_text());
    }
  }

 private:
  int fd_;
};

}  // namespace

std::expected<std::optional<VaultStamp>, std::string> read_vault_stamp(const std::filesystem::path& folder) {
  auto kind = platform::entry_kind(folder, true);
  if (!kind || *kind != platform::EntryKind::Folder) return std::nullopt;
  const auto config = channel_config_path(folder);
  // A folder fails here as it would fail to open elsewhere; a pipe or device is not waited on.
  auto file = base::open_file_for_reading(config);
  if (!file) {
    if (file.error().kind == base::FileReadFailure::Kind::missing) return std::nullopt;
    return std::unexpected(core::report_io_error(
        core::io_error_context("read the channel config", config), file.error().text));
  }
  // The reader keeps only the descriptor's number, so `file` must stay open until the tokenizer
  // has finished.
  FileReader reader(file->fd());
  json::Tokenizer tokens(reader, 8192);
  json::TextSource source(tokens);
  auto fault = [&](std::string text) {
    return "Couldn't read the channel config " + platform::path_text_lossy(config) + ": " + text;
  };
  // The record must be an object; the array form the record readers also accept is refused.
  auto first = source.peek();
  if (!first) return std::unexpected(fault(std::move(first.error())));
  if (*first != json::Kind::object) {
    return std::unexpected(fault(source.wrong_type(*first, "struct VaultStamp")));
  }
  auto stamp = json::read<VaultStamp>(source);
  if (!stamp) return std::unexpected(fault(std::move(stamp.error())));
  // The record ends at its closing brace, so text after it, such as a second object, is only
  // noticed here.
  if (auto end = tokens.finish(); !end) return std::unexpected(fault(std::move(end.error())));
  return std::move(*stamp);
}

void peek_vault_stamp_command(core::Call call, core::Managed&) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  auto stamp = read_vault_stamp(*path);
  if (!stamp) return call.responder.error(std::move(stamp.error()));
  // Success without a stamp replies null, so the page can tell "no record" from a failed read.
  call.responder.json(*stamp ? json::write_text(**stamp) : "null");
}

}  // namespace tavlen::vaults
