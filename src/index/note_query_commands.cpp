/*
 * Answers read-only questions about a channel's notes as commands. Each handler reads its
 * arguments first, answers an error at once when one cannot be read, and then moves the call into
 * vaults::answer_on_channel with a lambda that queries the channel's connection. Where that query
 * returns a typed result, a second lambda turns it into JSON.
 */
#include "index/note_query_commands.h"

#include <filesystem>

#include "core/args.h"
#include "index/note_queries.h"
#include "json/record.h"
#include "vaults/channel_call.h"

namespace tavlen::index {

namespace {

constexpr const char* kClosedIndex = "the channel's index is not open";

}  // namespace

void list_note_titles_command(core::Call call, core::Managed& app) {
  // The outer result fails on an unreadable argument; the inner optional is empty when none was
  // given, which value_or turns into false, the row form.
  auto columns = core::arg<std::optional<bool>>(call, "columns");
  if (!columns) return call.responder.error(std::move(columns.error()));
  vaults::answer_on_channel<base::Connection>(
      std::move(call), app, vaults::PinArgs::epoch_and_vault, kClosedIndex,
      [columns = columns->value_or(false)](const std::filesystem::path&, base::Connection& db) {
        // Both reads already return JSON text, so no second lambda is passed.
        return columns ? read_note_title_columns_json(db) : read_note_titles_json(db);
      });
}

void get_note_meta_command(core::Call call, core::Managed& app) {
  auto path = core::arg<std::string>(call, "path");
  if (!path) return call.responder.error(std::move(path.error()));
  // The path is moved into the lambda because `call`, which it was read from, is given away here.
  vaults::answer_on_channel<base::Connection>(
      std::move(call), app, vaults::PinArgs::epoch_and_vault, kClosedIndex,
      [path = std::move(*path)](const std::filesystem::path&, base::Connection& db) {
        return read_note_meta(db, path);
      },
      [](const std::optional<NoteMeta>& meta) { return note_meta_json(meta); });
}

void get_backlinks_command(core::Call call, core::Managed& app) {
  auto note_id = core::arg<std::string>(call, "noteId");
  if (!note_id) return call.responder.error(std::move(note_id.error()));
  vaults::answer_on_channel<base::Connection>(
      std::move(call), app, vaults::PinArgs::none, kClosedIndex,
      [note_id = std::move(*note_id)](const std::filesystem::path&, base::Connection& db) {
        return read_backlinks(db, note_id);
      },
      [](const std::vector<BacklinkRow>& links) { return backlinks_json(links); });
}

void list_tags_command(core::Call call, core::Managed& app) {
  vaults::answer_on_channel<base::Connection>(
      std::move(call), app, vaults::PinArgs::epoch_only, kClosedIndex,
      [](const std::filesystem::path&, base::Connection& db) {
        // Tags come highest count first, so the limit cuts off the least used ones.
        return read_tag_counts(db, kTagListLimit);
      },
      [](const std::vector<TagCount>& tags) { return tag_counts_json(tags); });
}

void resolve_wikilink_command(core::Call call, core::Managed& app) {
  auto name = core::arg<std::string>(call, "name");
  if (!name) return call.responder.error(std::move(name.error()));
  vaults::answer_on_channel<base::Connection>(
      std::move(call), app, vaults::PinArgs::none, kClosedIndex,
      [name = std::move(*name)](const std::filesystem::path&, base::Connection& db) {
        // A name that leads nowhere is still an answer, not an error.
        return resolve_wikilink_name(db, name);
      },
      [](const records::WikilinkResolution& answer) { return json::write_text(answer); });
}

}  // namespace tavlen::index
