// The picture and embed commands: each reads its own arguments, then `expectedEpoch` and `vault`,
// passes the vault guard, lets the channel's services handle go at once (no channel lock is taken)
// and runs one operation on the channel's root folder, answering its text unchanged on failure.
// All but `picture_census` run their disk work inside the command's task; the census hands its walk
// to the blocking pool.
#pragma once

#include "core/call.h"

namespace tavlen::pictures {

// {relPath}: the picture's bytes (binary answer).
void picture_read_command(core::Call call, core::Managed& app);
// Binary frame {relPath, expectedSha?, expectedEpoch?, vault?} + content: "written", "exists" or "changed".
void picture_write_command(core::Call call, core::Managed& app);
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
