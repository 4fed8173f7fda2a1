/*
 * Handles the commands that write template files and move files into or out of a channel, leaving
 * the disk work to the template and import/export functions. A handler reads its arguments first
 * and answers an error at the first bad one, before anything is written. Template sets and imports
 * then pass the notes that arrived to index_arrived_notes as one batch. The two treat a refused
 * batch differently: the template command still succeeds and reports a count, while the import
 * answers an error.
 */
#include "notes/file_set_commands.h"

#include "core/args.h"
#include "core/log.h"
#include "core/log_pseudonym.h"
#include "index/batch.h"
#include "json/writer.h"
#include "notes/import_export.h"
#include "notes/template_files.h"
#include "platform/paths.h"
#include "vaults/channel_call.h"
#include "vaults/channel_paths.h"

namespace tavlen::notes {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTemplateTarget = "desktop_lib::template_files";

// Returns from the enclosing handler when the argument is bad, so it needs a void function with
// call in scope. It leaves name as an expected, which is why handlers write *name. It expands to
// two statements and cannot be the body of an unbraced if.
#define TAVLEN_ARG(type, name, key)                       \
  auto name = core::arg<type>(call, key);                 \
  if (!name) return call.responder.error(std::move(name.error()))

// How many of `notes` the channel's index did not take; an index that refused the batch as a
// whole (or a channel without one) took none. `failed` sees each note that failed on its own.
template <class OnFailed>
std::expected<std::size_t, std::string> index_arrived_notes(const vaults::VaultServices& services,
                                                            const fs::path& root,
                                                            const std::vector<fs::path>& notes,
                                                            OnFailed&& failed) {
  // held lives until the function returns, so failed is called with the channel's lock still taken
  // and must not take it again.
  auto held = vaults::lock_channel_database<base::Connection>(services);
  if (!held) return std::unexpected(std::string("the channel's index is closed"));
  auto outcome = index::index_notes(held->db(), root, notes);
  if (!outcome) return std::unexpected(std::move(outcome.error().text));
  for (const auto& failure : outcome->failed) failed(failure);
  return outcome->failed.size();
}

}  // namespace

// The folder comes with the call and no guard is used, so this is not tied to the foreground
// channel. Nothing is indexed here.
void add_template_file_command(core::Call call, core::Managed&) {
  TAVLEN_ARG(std::string, folder, "folder");
  TAVLEN_ARG(records::TemplateFile, file, "file");
  auto wrote = add_template_to_folder(*folder, *file);
  if (!wrote) return call.responder.error(std::move(wrote.error()));
  call.responder.json(*wrote ? "true" : "false");
}

void template_file_exists_command(core::Call call, core::Managed&) {
  TAVLEN_ARG(std::string, folder, "folder");
  TAVLEN_ARG(std::string, path, "path");
  auto exists = template_path_exists(*folder, *path);
  if (!exists) return call.responder.error(std::move(exists.error()));
  call.responder.json(*exists ? "true" : "false");
}

void write_template_files_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::vector<records::TemplateFile>, files, "files");
  vaults::answer_guarded(std::move(call), app, vaults::PinArgs::epoch_only,
                         [files = std::move(*files)](const vaults::GuardedVault& vault) -> vaults::JsonAnswer {
    auto notes = write_template_set(vault.root, files);
    if (!notes) return std::unexpected(std::move(notes.error()));
    auto not_indexed = index_arrived_notes(vault.services, vault.root, *notes, [](const index::PathFailure&) {});
    // The files are already on disk, so an index failure is logged and not answered as an error,
    // and all the notes count as not indexed. Five files with three notes and a closed index
    // answer written 5 and notIndexed 3.
    if (!not_indexed) {
      core::log_warn(kTemplateTarget, "[template] the index could not take the template's notes: " + not_indexed.error());
      not_indexed = notes->size();
    }
    if (*not_indexed != 0)
      core::log_warn(kTemplateTarget, "[template] " + std::to_string(*not_indexed) + " template notes could not be indexed");
    return "{\"written\":" + std::to_string(files.size()) + ",\"notIndexed\":" + std::to_string(*not_indexed) + "}";
  });
}

void import_paths_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, dest, "dest");
  TAVLEN_ARG(std::vector<std::string>, sources, "sources");
  // All sources are checked before the first copy, so one relative path refuses the whole request
  // with nothing imported.
  for (const std::string& source : *sources) {
    if (auto absolute = platform::require_absolute(source); !absolute) return call.responder.error(std::move(absolute.error()));
  }
  // On the blocking pool (its row), and not on the channel's queue: copies last as long as the
  // files are large, and would hold a worker and every other command of the channel meanwhile.
  // Only the index step takes the channel's lock.
  auto guarded = vaults::guard_call(call, app, vaults::PinArgs::epoch_only);
  if (!guarded) return;
  // Called on the spot, so that each step can return its error and the single answer is sent
  // below. The references it captures are not used after that.
  auto answer = [&, &dest = *dest, &sources = *sources, &vault = *guarded]() -> vaults::JsonAnswer {
    auto summary = import_paths_into(vault.root, dest, sources);
    if (!summary) return std::unexpected(std::move(summary.error()));
    std::vector<fs::path> notes;
    for (const std::string& rel : summary->imported) {
      // An entry that does not resolve inside the channel is left out of the index batch but still
      // listed in the answer.
      if (auto path = vaults::resolve_in_channel(vault.root, rel)) collect_markdown_notes(*path, notes);
    }
    // Notes that fail singly only leave a line on stderr. A batch refused as a whole makes the
    // command answer an error, although the copies stay on disk.
    auto indexed = index_arrived_notes(vault.services, vault.root, notes, [](const index::PathFailure& failure) {
      core::write_stderr_line("[import] index failed for " +
                              core::isolate_text(platform::path_text_lossy(failure.path)) + ": " + failure.message);
    });
    if (!indexed) return std::unexpected(std::move(indexed.error()));
    std::string out = "{\"imported\":[";
    for (std::size_t i = 0; i < summary->imported.size(); ++i) {
      if (i != 0) out += ',';
      json::append_string(out, summary->imported[i]);
    }
    out += "],\"files\":" + std::to_string(summary->files) + ",\"skipped\":" + std::to_string(summary->skipped) + "}";
    return out;
  }();
  if (!answer) return call.responder.error(std::move(answer.error()));
  call.responder.json(std::move(*answer));
}

void export_path_command(core::Call call, core::Managed& app) {
  TAVLEN_ARG(std::string, rel, "rel");
  TAVLEN_ARG(std::string, dest, "dest");
  // Checked before the channel is looked at, so a relative destination fails without any guard or
  // copy.
  if (auto absolute = platform::require_absolute(*dest); !absolute) return call.responder.error(std::move(absolute.error()));
  // The body borrows rel and dest, so it has to run before this function returns.
  vaults::answer_on_root(call, app, vaults::PinArgs::epoch_only, [&](const fs::path& root) -> vaults::JsonAnswer {
    auto done = export_from_channel(root, *rel, *dest);
    if (!done) return std::unexpected(std::move(done.error()));
    return std::string("null");
  });
}

}  // namespace tavlen::notes
