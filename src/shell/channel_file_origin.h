// Channel files for the page's <img> and embeds, through the same origin as the page in both doors
// ("/files/<capability>" on the asset scheme in the window, on the server's own origin in serve
// mode). An <img> cannot send the serve token, so the page first asks for an address with the
// command `channel_file_url` (which passes the vault guard); the address carries a capability of its
// own: 32 random bytes, bound to the channel's folder and the one path, good for five minutes. The
// token never appears in an address.
//
// A file is answered only while its channel's folder is granted to the page (the open's scope
// grants) by its canonical path, and the file is opened and read by descriptor from that folder,
// never through a link inside the channel; a request that another site made (Sec-Fetch-Site other than same-origin) is
// refused. Answers carry a policy that runs no script of the page's origin, so an SVG opened as a
// page cannot script; every answer but a PDF's is sandboxed too (the web view's PDF viewer runs in a
// frame of its own inside the PDF's document, and a sandbox would stop it).
//
// Locks: one process-wide mutex around the capability table, held only to add, look up or prune.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/call.h"
#include "shell/application_configuration.h"

namespace tavlen::shell {

inline constexpr std::string_view kFilesPrefix = "/files/";

// A new address "/files/<capability>" for the file `rel` of the channel at `root`, after the channel
// path checks (a link inside the channel is refused with their text).
std::expected<std::string, std::string> channel_file_address(const std::filesystem::path& root, std::string_view rel);

// {relPath, expectedEpoch?, vault?}: the address of the channel's file, as a JSON string.
// {relPaths, expectedEpoch?, vault?}: the addresses of up to 10,000 files in one call, as a JSON
// array in their order, with null for a path the channel checks refuse.
void channel_file_url_command(core::Call call, core::Managed& app);

// The answer to a GET of `path` (beginning with kFilesPrefix). `fetch_site` is the request's
// Sec-Fetch-Site value when it has one.
AssetAnswer answer_channel_file(std::string_view path, std::optional<std::string_view> fetch_site);

}  // namespace tavlen::shell
