// A channel's links into the other listed channels of its account: the `links_across` table
// rewritten whole from the channel's own links and the estate's listings, emptied when the
// listing goes, and read for the notes that link into one note of another channel; and the
// command `backlinks_across`, which asks every other open channel of the account.
//
// Locks: `resolve_links_across`, `clear_links_across` and `backlinks_into` take none; their
// caller holds the channel's own lock (and, for `resolve_links_across`, the estate's mutex) for
// the whole call. The command takes the estate's mutex for its whole run, and inside it, per
// channel, the registry lock (released again) and then that channel's lock. It runs on the
// blocking pool: another channel's lock may be held by its rebuild for the whole rebuild, and a
// worker waiting there would serve no other command meanwhile.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.h"
#include "core/dispatcher.h"
#include "core/state.h"
#include "index/rows.h"
#include "workspaces/channel_estate.h"

namespace tavlen::index {

// Replaces the channel's `links_across` with one row per link of `links` whose raw target reaches
// exactly one listed note of the account (each distinct target matched once). Answers the rows
// written, or SQLite's text; on a failure the table keeps what it held.
std::expected<std::uint64_t, std::string> resolve_links_across(base::Connection& db,
                                                               workspaces::ChannelEstate& estate,
                                                               std::string_view account_id,
                                                               std::string_view channel_id);

// Empties the channel's `links_across`, outside any transaction of its own.
std::expected<void, std::string> clear_links_across(base::Connection& db);

// The linking notes of this channel whose links reach `note_id` of `channel_id`, by title; a row
// whose linking note is no longer in `notes` is left out.
std::expected<std::vector<BacklinkRow>, std::string> backlinks_into(base::Connection& db,
                                                                   std::string_view channel_id,
                                                                   std::string_view note_id);

// `backlinks_across` {accountId, vaultId, noteId}: [{vaultId, id, path, title, linkText}].
void backlinks_across_command(core::Call call, core::Managed& app);

}  // namespace tavlen::index
