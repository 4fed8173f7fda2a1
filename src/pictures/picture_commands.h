// The picture and embed commands: each reads its own arguments, then `expectedEpoch` and `vault`,
// passes the vault guard, lets the channel's services handle go at once (no channel lock is taken)
// and runs one operation on the channel's root folder, answering its text unchanged on failure.
// All but `picture_census` and `picture_write_many` run their disk work inside the command's task;
// the census hands its walk to the blocking pool, and the many-picture write each of its pictures.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/call.h"

namespace tavlen::pictures {

// The most pictures one call of `picture_read_many` or `picture_write_many` names.
inline constexpr std::size_t kManyAtOnce = 64;
// The bytes `picture_read_many` reads at most before it refuses the rest.
inline constexpr std::size_t kManyBytes = 64 * 1024 * 1024;
inline constexpr std::string_view kAnswerFull = "not read: the answer is full; ask for it again";

// {relPath}: the picture's bytes (binary answer).
void picture_read_command(core::Call call, core::Managed& app);
// {relPaths} (at most kManyAtOnce): each picture's bytes or its refusal, in order, as one binary
// answer: the count, then per path a kind byte (1: the bytes, 0: the refusal's text) and the
// length-prefixed bytes or text. A path is checked as `picture_read` checks it; once the answer
// holds kManyBytes the pictures left are refused with kAnswerFull, unread.
void picture_read_many_command(core::Call call, core::Managed& app);
// Binary frame {relPath, expectedSha?, expectedEpoch?, vault?} + content: "written", "exists" or "changed".
void picture_write_command(core::Call call, core::Managed& app);
// Binary frame {items: [{relPath, expectedSha?, size}] (at most kManyAtOnce), expectedEpoch?,
// vault?} + the contents back to back in the items' order, their sizes adding up to the payload:
// per item what `picture_write` answers, or {"error": text}, in order; each written as
// `picture_write` writes it (flushed, its folder too, before the answer), side by side, so two items
// of one path meet as two calls would.
void picture_write_many_command(core::Call call, core::Managed& app);
// {json}: null.
void picture_record_write_command(core::Call call, core::Managed& app);
// {}: the record's text as a JSON string, or null.
void picture_record_read_command(core::Call call, core::Managed& app);
// {dir}: true when it names a folder of the channel (links followed at the end).
void picture_dir_exists_command(core::Call call, core::Managed& app);
// {from, to, expectedSha}: true or false.
void picture_move_command(core::Call call, core::Managed& app);
// {relPath, expectedSha, stamp}: true or false.
void picture_trash_command(core::Call call, core::Managed& app);
// {known}: the census.
void picture_census_command(core::Call call, core::Managed& app);
// {target}: one embed resolution.
void resolve_embed_command(core::Call call, core::Managed& app);
// {targets}: an array of embed resolutions, one per target.
void resolve_embeds_command(core::Call call, core::Managed& app);

}  // namespace tavlen::pictures
